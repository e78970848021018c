/*
 * Keeps the record of a migration as a JSON file in the user's state folder, so that a later run
 * can take up the steps where the last one stopped. journalPath derives the file's name from the
 * two ends of the migration; readJournal turns the file back into a Journal and writeJournal
 * replaces it from one. Steps and item results each have a pair of helpers, one per direction,
 * whose member names must agree. Step kinds go through the file by name rather than by number,
 * using one table for both directions.
 */
#include "commands/migration_journal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/decoding.h"
#include "util/encoding.h"
#include "util/env.h"
#include "util/files.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

struct KindName {
  StepKind kind;
  const char* name;
};

// Each StepKind needs a row here. A kind without one gets the name "" from stepKindName, and a
// journal written with such a step is refused by stepOf when it is read again.
const KindName kKindNames[] = {
    {StepKind::Configure, "configure"},
    {StepKind::StopSource, "stop"},
    {StepKind::MakeTempBackup, "make-temporary-backup"},
    {StepKind::BackUp, "back-up"},
    {StepKind::MakeTempVolumeBackup, "make-temporary-volume-backup"},
    {StepKind::BackUpVolume, "back-up-volume"},
    {StepKind::Carry, "carry"},
    {StepKind::DeployTarget, "deploy"},
    {StepKind::Restore, "restore"},
    {StepKind::RestoreVolume, "restore-volume"},
    {StepKind::DisableBackups, "disable-backups"},
    {StepKind::DisableSchedule, "disable-schedule"},
    {StepKind::StopSourceDatabase, "stop-database"},
    {StepKind::RemoveTempBackup, "remove-temporary-backup"},
    {StepKind::RemoveTempVolumeBackup, "remove-temporary-volume-backup"},
};

constexpr int kJournalFormat = 1;

std::string stateFolder() {
  const std::string xdg = envText("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is ignored, since the journal would otherwise depend on the
  // directory the run was started in.
  if (!xdg.empty() && xdg[0] == '/')
    return xdg + "/vantorel";
  const std::string home = envText("HOME");
  // With HOME empty too, the folder is "./.local/state/vantorel", under the current directory.
  return (home.empty() ? std::string(".") : home) + "/.local/state/vantorel";
}

// A panel or project name as part of a file name: percent-encoded, so that
// no "/" or ".." of it leaves the folder and two names never meet.
std::string fileSafe(const std::string& text) {
  return percentEncode(text);
}

json stepJSON(const MigrationStep& step) {
  return {{"kind", stepKindName(step.kind)}, {"line", step.line},     {"item", step.item},
          {"panel", step.panel},             {"project", step.project}, {"env", step.env},
          {"service", step.service},         {"serviceKind", step.serviceKind},
          {"volume", step.volume},           {"dest", step.dest},     {"sourceDest", step.sourceDest}, {"id", step.id},
          {"done", step.done}};
}

Result<MigrationStep> stepOf(const json& value) {
  MigrationStep step;
  // An unknown kind is an error and not a default: step.kind starts as Configure, so going on
  // would turn the step into another one.
  if (!value.is_object() || !stepKindNamed(str(member(value, "kind")), step.kind))
    return {step, Err("a step of an unknown kind: " + compact(value))};
  step.line = str(member(value, "line"));
  step.item = str(member(value, "item"));
  step.panel = str(member(value, "panel"));
  step.project = str(member(value, "project"));
  step.env = str(member(value, "env"));
  step.service = str(member(value, "service"));
  step.serviceKind = str(member(value, "serviceKind"));
  step.volume = str(member(value, "volume"));
  step.dest = str(member(value, "dest"));
  step.sourceDest = str(member(value, "sourceDest"));
  step.id = str(member(value, "id"));
  // Anything but the JSON value true, such as the string "true", reads as not done.
  step.done = member(value, "done") == json(true);
  return {step, Err()};
}

json itemJSON(const ItemResult& item) {
  return {{"file", item.file}, {"size", item.size},     {"etag", item.etag},
          {"sha256", item.sha256}, {"tempBackup", item.tempBackup}};
}

ItemResult itemOf(const json& value) {
  ItemResult item;
  item.file = str(member(value, "file"));
  const json size = member(value, "size");
  // A size that is not a JSON integer becomes 0; even 12.0 does, as it is stored as a float.
  item.size = size.is_number_integer() ? size.get<int64_t>() : 0;
  item.etag = str(member(value, "etag"));
  item.sha256 = str(member(value, "sha256"));
  item.tempBackup = str(member(value, "tempBackup"));
  return item;
}

}  // namespace

const char* stepKindName(StepKind kind) {
  for (const KindName& each : kKindNames)
    if (each.kind == kind)
      return each.name;
  return "";
}

// `kind` is left as it was when no name matches.
bool stepKindNamed(const std::string& name, StepKind& kind) {
  for (const KindName& each : kKindNames)
    if (name == each.name) {
      kind = each.kind;
      return true;
    }
  return false;
}

std::string MigrationStep::place() const {
  if (service.empty())
    return "";
  // For project "shop", env "production" and service "db" this gives "shop:production/db", the
  // form that `made` holds and madeHere compares as a whole.
  return project + ":" + env + "/" + service;
}

// Counts done steps wherever they stand in the list; it does not assume that they come first.
size_t Journal::doneCount() const {
  return static_cast<size_t>(
      std::count_if(steps.begin(), steps.end(), [](const MigrationStep& step) { return step.done; }));
}

bool Journal::madeHere(const std::string& place) const {
  return std::find(made.begin(), made.end(), place) != made.end();
}

std::string journalPath(const std::string& from, const std::string& to) {
  return stateFolder() + "/migrate-" + fileSafe(from) + "-to-" + fileSafe(to) + ".json";
}

Result<Journal> readJournal(const std::string& path, bool& found) {
  found = false;
  // Only ENOENT means there is no journal. Other failures, such as a folder that may not be
  // searched, go on to the read, so that its error is reported instead of a fresh start.
  if (access(path.c_str(), F_OK) != 0 && errno == ENOENT)
    return {Journal(), Err()};
  found = true;
  auto [text, err] = readLocalFile(path);
  if (err)
    return {Journal(), err};
  json value;
  if (Err bad = decodeAnswer(text, &value))
    return {Journal(), Err(path + ": not a migration journal: " + bad.text())};
  // The format is checked before the other members are read, so a file of another layout is never
  // half understood.
  if (!value.is_object() || member(value, "format") != json(kJournalFormat))
    return {Journal(), Err(path + ": not a migration journal of this version: give --restart to start afresh")};
  Journal journal;
  journal.from = str(member(value, "from"));
  journal.to = str(member(value, "to"));
  journal.options = str(member(value, "options"));
  for (const json& each : list(member(value, "steps"))) {
    auto [step, unknown] = stepOf(each);
    // One bad step refuses the whole journal; dropping it would let the migration count as
    // finished without it.
    if (unknown)
      return {Journal(), Err(path + ": " + unknown.text())};
    journal.steps.push_back(step);
  }
  for (const json& each : list(member(value, "made")))
    journal.made.push_back(str(each));
  const json items = member(value, "items");
  if (items.is_object())
    for (const auto& [key, item] : items.items())
      journal.items[key] = itemOf(item);
  return {journal, Err()};
}

Err writeJournal(const std::string& path, const Journal& journal) {
  // Started as an array, and `items` below as an object, because a default json is null: an empty
  // journal is then written with [] and {}.
  json steps = json::array();
  for (const MigrationStep& step : journal.steps)
    steps.push_back(stepJSON(step));
  json items = json::object();
  for (const auto& [key, item] : journal.items)
    items[key] = itemJSON(item);
  const json value = {{"format", kJournalFormat}, {"from", journal.from}, {"to", journal.to},
                      {"options", journal.options}, {"steps", steps},   {"made", journal.made},
                      {"items", items}};
  makeFolders(folderOf(path), 0700);
  return replaceFile(path, value.dump(2) + "\n", 0600, FileMode::Set);
}

Err removeJournal(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT)
    return Err("remove " + path + ": " + std::strerror(errno));
  return Err();
}

}  // namespace vantorel
