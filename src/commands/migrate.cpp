// migrate SRC[:PROJ] DST[:PROJ2]: a project, or a whole panel, moved to
// another panel with its data: the configuration applied, then each
// database's and volume's backup made on the source and restored on the
// target, optionally with a cut-over, every step in a journal so that a
// second run goes on where the first stopped.
#include <algorithm>
#include <map>
#include <set>

#include "commands/apply_output.h"
#include "commands/apply_panel.h"
#include "commands/backup_steps.h"
#include "commands/commands.h"
#include "commands/migration_journal.h"
#include "commands/migration_steps.h"
#include "commands/volume_backups.h"
#include "http/curl_handle.h"
#include "http/url.h"
#include "panel/api_client.h"
#include "panel/catalogue.h"
#include "panel/destinations.h"
#include "panel/domains.h"
#include "panel/panel_objects.h"
#include "panel/panel_state.h"
#include "panel/project_state.h"
#include "panel/version.h"
#include "util/dry_run.h"
#include "util/interrupt.h"
#include "util/question.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The two sides: SRC[:PROJ] and DST[:PROJ2]; no project is the whole panel.
struct Sides {
  std::string source, project, target, targetProject;

  bool whole() const { return project.empty(); }
  std::string from() const { return whole() ? source : source + ":" + project; }
  std::string to() const { return whole() ? target : target + ":" + targetProject; }
  // The project of the target that source project `name` becomes.
  std::string targetOf(const std::string& name) const { return whole() ? name : targetProject; }
};

Sides sidesOf(const CommandLine& line) {
  Sides sides;
  const std::string from = line.arg(2), to = line.arg(3);
  const size_t colon = from.find(':');
  sides.source = from.substr(0, colon);
  if (colon != std::string::npos)
    sides.project = from.substr(colon + 1);
  const size_t toColon = to.find(':');
  sides.target = to.substr(0, toColon);
  if (toColon != std::string::npos)
    sides.targetProject = to.substr(toColon + 1);
  if (colon != std::string::npos && sides.project.empty())
    die("migrate: name the project after the colon, or give the source panel alone for the whole panel");
  if (sides.whole() && toColon != std::string::npos)
    die("migrate of a whole panel takes the target as DST alone: projects keep their names");
  if (sides.whole() && !line.options.text("env").empty())
    die("migrate: --env is for a project; a whole panel moves every environment");
  if (sides.targetProject.empty())
    sides.targetProject = sides.project;
  if (sides.source == sides.target && sides.project == sides.targetProject)
    die("migrate: the source and the target are the same");
  return sides;
}

// --via DEST (both panels' destination of that name) or SRC_DEST:DST_DEST.
struct Via {
  std::string source, target;
  bool given() const { return !source.empty(); }
  bool carried() const { return source != target; }
};

Via viaOf(const Options& f) {
  const std::string via = f.text("via");
  const size_t colon = via.find(':');
  if (colon == std::string::npos)
    return {via, via};
  if (colon == 0 || colon + 1 == via.size())
    die("--via takes DEST or SRC_DEST:DST_DEST");
  return {via.substr(0, colon), via.substr(colon + 1)};
}

// What the options that shape the steps were: a journal is resumed only
// with the same.
std::string optionsKey(const Options& f) {
  std::vector<std::string> given;
  for (const char* name : {"no-data", "cutover", "replace-data"})
    if (f.has(name))
      given.push_back(name);
  if (f.has("via"))
    given.push_back("via=" + f.text("via"));
  if (!f.text("env").empty())
    given.push_back("env=" + f.text("env"));
  return joinedFields(given);
}

// Applications and compose stacks: the services that write (stopped first
// by a cut-over) and whose volumes travel.
bool writes(const svc& service) {
  return service.Kind == "application" || service.Kind == "compose";
}

std::string envOf(const svc& service) {
  return service.Env.empty() ? "production" : service.Env;
}

std::string placeOf(const std::string& project, const svc& service) {
  return project + ":" + envOf(service) + "/" + service.Name;
}

// The services of the source that move: every one, or those of the project
// (and of --env).
std::vector<svc> movingServices(const std::vector<svc>& all, const Sides& sides, const std::string& env) {
  std::vector<svc> out;
  for (const svc& s : all)
    if (sides.whole() || (s.Project == sides.project && (env.empty() || envOf(s) == env)))
      out.push_back(s);
  return out;
}

bool hasDest(const std::vector<json>& destinations, const std::string& name) {
  return std::any_of(destinations.begin(), destinations.end(),
                     [&](const json& dest) { return str(member(dest, "name")) == name; });
}

bool temporary(const json& config) {
  return str(member(config, "prefix")).rfind(kTemporaryPrefix, 0) == 0;
}

// Everything the first run plans, before any change.
struct Planning {
  const Panel& source;
  const Panel& target;
  const Sides& sides;
  const Options& f;
  Via via;
  std::vector<json> sourceDests, targetDests;
  std::vector<svc> targetServices;
  std::vector<std::string> made;  // what the configuration makes on the target
  bool targetRestoresVolumes = true;
  std::string fallbackDest;  // a destination other databases' backups use
  std::vector<MigrationStep> data, cutoverFirst, cutoverLast, cleanup;
  std::vector<std::string> notes, blockers;
  std::map<std::string, json> records;  // the source's service records read so far, by id
};

// Whether the configuration makes target service `place`.
bool makes(const Planning& p, const std::string& place) {
  return std::find(p.made.begin(), p.made.end(), place) != p.made.end();
}

// Whether source service `service` has its place on the target: the target
// holds it already, or the configuration makes it.
bool onTarget(const Planning& p, const svc& service) {
  const std::string project = p.sides.targetOf(service.Project);
  return makes(p, placeOf(project, service)) ||
         std::any_of(p.targetServices.begin(), p.targetServices.end(), [&](const svc& s) {
           return s.Project == project && s.Name == service.Name && envOf(s) == envOf(service);
         });
}

// The record of source service `service`, read once however many parts of
// the plan look at it.
Result<json> sourceRecord(Planning& p, const svc& service) {
  auto held = p.records.find(service.ID);
  if (held != p.records.end())
    return {held->second, Err()};
  auto [record, err] = serviceRecord(p.source, service);
  if (err)
    return {json(), err};
  p.records[service.ID] = record;
  return {record, Err()};
}

MigrationStep stepFor(StepKind kind, const Panel& panel, const std::string& project, const svc& service,
                      const std::string& item) {
  MigrationStep step;
  step.kind = kind;
  step.panel = panel.Name;
  step.project = project;
  step.env = envOf(service);
  step.service = service.Name;
  step.serviceKind = service.Kind;
  step.item = item;
  return step;
}

// Whether the data of target service `place` may be written: made by this
// migration, or --replace-data. Adds a blocker otherwise; `replaces` says
// the restore replaces data the target holds.
bool mayWrite(Planning& p, const std::string& place, const std::string& what, bool& replaces) {
  replaces = false;
  if (makes(p, place))
    return true;
  replaces = true;
  if (p.f.has("replace-data"))
    return true;
  p.blockers.push_back(what + " exists on " + p.target.Name +
                       " and was not made by this migration: give --replace-data to replace its data");
  return false;
}

// What a restore's line names as its file before the backup made it.
const char* const kNewBackup = "the new backup";

// The file that the backup of `item` made, or kNewBackup.
std::string fileWords(const Journal& journal, const std::string& item) {
  auto found = journal.items.find(item);
  if (found != journal.items.end() && !found->second.file.empty())
    return found->second.file;
  return kNewBackup;
}

// The steps that carry one database or volume, `first` the source's side.
void addCarrySteps(Planning& p, const svc& service, const std::string& item, const std::string& what,
                   StepKind backUpKind, StepKind restoreKind, const std::string& backupId,
                   const std::string& sourceDest, const std::string& volume, bool replaces) {
  const std::string targetProject = p.sides.targetOf(service.Project);
  const std::string sourcePlace = placeOf(service.Project, service);
  const std::string targetPlace = placeOf(targetProject, service);
  const bool volumeStep = restoreKind == StepKind::RestoreVolume;
  if (backupId.empty()) {
    MigrationStep temp = stepFor(volumeStep ? StepKind::MakeTempVolumeBackup : StepKind::MakeTempBackup, p.source,
                                 service.Project, service, item);
    temp.dest = sourceDest;
    temp.volume = volume;
    temp.line = "make a temporary " + std::string(volumeStep ? "volume backup of " + what : "backup of " + what) +
                " on " + p.source.Name + " to destination " + sourceDest;
    p.data.push_back(temp);
    MigrationStep remove = stepFor(volumeStep ? StepKind::RemoveTempVolumeBackup : StepKind::RemoveTempBackup,
                                   p.source, service.Project, service, item);
    remove.line = "remove the temporary backup of " + what + " on " + p.source.Name;
    p.cleanup.push_back(remove);
  }
  MigrationStep backUp = stepFor(backUpKind, p.source, service.Project, service, item);
  backUp.id = backupId;
  backUp.volume = volume;
  backUp.line = "back up " + what + " on " + p.source.Name;
  p.data.push_back(backUp);
  const std::string targetDest = p.via.given() ? p.via.target : sourceDest;
  if (p.via.given() && p.via.carried()) {
    MigrationStep carry = stepFor(StepKind::Carry, p.target, targetProject, service, item);
    carry.sourceDest = sourceDest;
    carry.dest = targetDest;
    carry.line = "carry the file of " + what + " from destination " + sourceDest + " of " + p.source.Name +
                 " to destination " + targetDest + " of " + p.target.Name;
    p.data.push_back(carry);
  }
  const std::string targetWhat = volumeStep ? "volume " + volume + " of " + targetPlace : targetPlace;
  if (!volumeStep) {
    MigrationStep deploy = stepFor(StepKind::DeployTarget, p.target, targetProject, service, item);
    deploy.line = "deploy " + targetPlace + " on " + p.target.Name;
    p.data.push_back(deploy);
  }
  MigrationStep restore = stepFor(restoreKind, p.target, targetProject, service, item);
  restore.dest = targetDest;
  restore.volume = volume;
  restore.line = std::string(replaces ? "restore replaces " : "restore ") + targetWhat + " on " + p.target.Name +
                 " from " + kNewBackup;
  p.data.push_back(restore);
}

// The destination a database or volume goes through, by name on the
// source: --via, else that of its backup `config` (null: none).
std::string sourceDestFor(Planning& p, const json& config) {
  if (p.via.given())
    return p.via.source;
  if (!config.is_null())
    return destinationName(p.sourceDests, str(member(config, "destinationId")));
  return p.fallbackDest;
}

// The backup configuration of `configs` that goes to destination `dest`
// (by name); null when none.
json configTo(Planning& p, const std::vector<json>& configs, const std::string& dest, const char* idMember) {
  for (const json& config : configs)
    if (!temporary(config) && destinationName(p.sourceDests, str(member(config, "destinationId"))) == dest &&
        !str(member(config, idMember)).empty())
      return config;
  return json();
}

Err planDatabase(Planning& p, const svc& service) {
  const std::string sourcePlace = placeOf(service.Project, service);
  const std::string targetPlace = placeOf(p.sides.targetOf(service.Project), service);
  if (!onTarget(p, service)) {
    p.notes.push_back(sourcePlace + ": not carried: " + p.target.Name + " has no place for it");
    return Err();
  }
  auto [record, err] = sourceRecord(p, service);
  if (err)
    return err.wrap(sourcePlace + ": ");
  std::vector<json> configs;
  for (const json& config : list(member(record, "backups")))
    if (!temporary(config))
      configs.push_back(config);
  const std::string dest = sourceDestFor(p, configs.empty() ? json() : configs.front());
  if (dest.empty()) {
    p.blockers.push_back(sourcePlace + " has no backup and no destination to carry it through: pass --via DEST");
    return Err();
  }
  bool replaces = false;
  if (!mayWrite(p, targetPlace, targetPlace, replaces))
    return Err();
  const json config = configTo(p, configs, dest, "backupId");
  addCarrySteps(p, service, sourcePlace, sourcePlace, StepKind::BackUp, StepKind::Restore,
                str(member(config, "backupId")), dest, "", replaces);
  return Err();
}

// The volumes of application or compose `service` that travel: those of
// its volume backups, and the named volumes an application mounts.
Err planVolumes(Planning& p, const svc& service) {
  const std::string sourcePlace = placeOf(service.Project, service);
  const std::string targetPlace = placeOf(p.sides.targetOf(service.Project), service);
  auto [backups, unlisted] = volumeBackupsOf(p.source, service);
  const bool sourceHasVolumeBackups = !unlisted;
  if (unlisted && unlisted.status() != 404)
    return unlisted.wrap(sourcePlace + ": ");
  std::vector<std::string> volumes;
  std::vector<json> configs;
  for (const json& config : backups)
    if (!temporary(config)) {
      const std::string volume = str(member(config, "volumeName"));
      if (std::find(volumes.begin(), volumes.end(), volume) == volumes.end()) {
        volumes.push_back(volume);
        configs.push_back(config);
      }
    }
  if (service.Kind == "application") {
    auto [record, err] = sourceRecord(p, service);
    if (err)
      return err.wrap(sourcePlace + ": ");
    for (const json& mount : list(member(record, "mounts"))) {
      const std::string volume = str(member(mount, "volumeName"));
      if (str(member(mount, "type")) == "volume" && !volume.empty() &&
          std::find(volumes.begin(), volumes.end(), volume) == volumes.end()) {
        volumes.push_back(volume);
        configs.push_back(json());
      }
    }
  }
  for (size_t i = 0; i < volumes.size(); ++i) {
    const std::string what = "volume " + volumes[i] + " of " + sourcePlace;
    if (!sourceHasVolumeBackups || !p.targetRestoresVolumes) {
      const Panel& lacking = sourceHasVolumeBackups ? p.target : p.source;
      p.blockers.push_back(what + " cannot be carried: " + lacking.Name + " (" + versionText(lacking) +
                           ") has no volume " + (sourceHasVolumeBackups ? "restores" : "backups"));
      continue;
    }
    const std::string dest = sourceDestFor(p, configs[i]);
    if (dest.empty()) {
      p.blockers.push_back(what + " has no volume backup and no destination to carry it through: pass --via DEST");
      continue;
    }
    bool replaces = false;
    if (!mayWrite(p, targetPlace, what, replaces))
      continue;
    json config;
    if (!configs[i].is_null() && destinationName(p.sourceDests, str(member(configs[i], "destinationId"))) == dest)
      config = configs[i];
    addCarrySteps(p, service, sourcePlace + " volume " + volumes[i], what, StepKind::BackUpVolume,
                  StepKind::RestoreVolume, str(member(config, "volumeBackupId")), dest, volumes[i], replaces);
  }
  return Err();
}

// The enabled schedules of application or compose `service` on the source.
Result<std::vector<json>> enabledSchedules(const Panel& panel, const svc& service) {
  json answer;
  if (Err err = get(panel, "schedule.list", {{"id", service.ID}, {"scheduleType", service.Kind}}, &answer)) {
    if (err.status() == 404 || err.status() == 400)  // a panel without a service's schedules
      return {{}, Err()};
    return {{}, err};
  }
  std::vector<json> out;
  for (const json& schedule : list(answer))
    if (member(schedule, "enabled") == json(true))
      out.push_back(schedule);
  return {out, Err()};
}

Err planCutover(Planning& p, const std::vector<svc>& moving, const std::set<std::string>& deployedByData) {
  for (const svc& service : moving) {
    const std::string sourcePlace = placeOf(service.Project, service);
    const std::string targetProject = p.sides.targetOf(service.Project);
    const std::string targetPlace = placeOf(targetProject, service);
    if (writes(service)) {
      MigrationStep stop = stepFor(StepKind::StopSource, p.source, service.Project, service, sourcePlace);
      stop.line = "stop " + service.Kind + " " + sourcePlace + " on " + p.source.Name;
      p.cutoverFirst.push_back(stop);
    }
    if (!deployedByData.count(targetPlace) && onTarget(p, service)) {
      MigrationStep deploy = stepFor(StepKind::DeployTarget, p.target, targetProject, service, sourcePlace);
      deploy.line = "deploy " + service.Kind + " " + targetPlace + " on " + p.target.Name;
      p.cutoverLast.push_back(deploy);
    }
  }
  for (const svc& service : moving) {
    const std::string sourcePlace = placeOf(service.Project, service);
    if (backsUp(service.Kind)) {
      auto [record, err] = sourceRecord(p, service);
      if (err)
        return err.wrap(sourcePlace + ": ");
      const auto configs = list(member(record, "backups"));
      if (std::any_of(configs.begin(), configs.end(),
                      [](const json& c) { return member(c, "enabled") == json(true) && !temporary(c); })) {
        MigrationStep disable = stepFor(StepKind::DisableBackups, p.source, service.Project, service, sourcePlace);
        disable.line = "disable the backups of " + sourcePlace + " on " + p.source.Name;
        p.cutoverLast.push_back(disable);
      }
    }
    if (writes(service)) {
      auto [schedules, err] = enabledSchedules(p.source, service);
      if (err)
        return err.wrap(sourcePlace + ": ");
      for (const json& schedule : schedules) {
        MigrationStep disable = stepFor(StepKind::DisableSchedule, p.source, service.Project, service, sourcePlace);
        disable.id = str(member(schedule, "scheduleId"));
        disable.line = "disable schedule " + str(member(schedule, "name")) + " of " + sourcePlace + " on " +
                       p.source.Name;
        p.cutoverLast.push_back(disable);
      }
    }
  }
  for (const svc& service : moving)
    if (isDB(service.Kind)) {
      const std::string sourcePlace = placeOf(service.Project, service);
      MigrationStep stop = stepFor(StepKind::StopSourceDatabase, p.source, service.Project, service, sourcePlace);
      stop.line = "stop " + service.Kind + " " + sourcePlace + " on " + p.source.Name;
      p.cutoverLast.push_back(stop);
    }
  return Err();
}

// The places of the services that plan `config` makes on the target.
std::vector<std::string> madeBy(const PanelPlan& config) {
  std::vector<std::string> made;
  for (const Plan& plan : config.projects)
    for (const PlanStep& step : plan.steps)
      if (step.action == StepAction::Create && !step.place.service.empty())
        made.push_back(plan.project + ":" + step.place.env + "/" + step.place.service);
  return made;
}

// Whether the target can restore volumes: a panel without volume backups
// answers 404 to their list.
bool restoresVolumes(const Panel& target) {
  json answer;
  Err err = get(target, "volumeBackups.list", {{"id", "none"}, {"volumeBackupType", "application"}}, &answer);
  return !(err && err.status() == 404);
}

// Plan the data and cut-over steps of the services that move.
Err planSteps(Planning& p, const std::vector<svc>& moving) {
  if (!p.f.has("no-data")) {
    p.targetRestoresVolumes = restoresVolumes(p.target);
    if (p.via.given() && !hasDest(p.sourceDests, p.via.source))
      return Err("--via: " + p.source.Name + " has no destination " + quote(p.via.source));
    if (p.via.carried() && !hasDest(p.targetDests, p.via.target))
      return Err("--via: " + p.target.Name + " has no destination " + quote(p.via.target));
    for (const svc& service : moving) {
      if (!backsUp(service.Kind) || !p.fallbackDest.empty())
        continue;
      auto [record, err] = sourceRecord(p, service);
      if (err)
        return err.wrap(placeOf(service.Project, service) + ": ");
      for (const json& config : list(member(record, "backups")))
        if (p.fallbackDest.empty() && !temporary(config))
          p.fallbackDest = destinationName(p.sourceDests, str(member(config, "destinationId")));
    }
    // The databases first, then the volumes.
    for (const svc& service : moving) {
      const std::string place = placeOf(service.Project, service);
      if (backsUp(service.Kind)) {
        if (Err err = planDatabase(p, service))
          return err;
      } else if (service.Kind == "redis") {
        p.notes.push_back(place + ": a redis service's data is not carried (the panel has no backups of redis)");
      } else if (service.Kind == "libsql") {
        p.blockers.push_back("libsql " + place + " cannot be carried: the tool has no backup of libsql");
      }
    }
    for (const svc& service : moving)
      if (writes(service))
        if (Err err = planVolumes(p, service))
          return err;
  }
  if (p.f.has("cutover")) {
    std::set<std::string> deployed;
    for (const MigrationStep& step : p.data)
      if (step.kind == StepKind::DeployTarget)
        deployed.insert(step.place());
    return planCutover(p, moving, deployed);
  }
  return Err();
}

// The whole-panel document's list of the objects that a service's
// reference list `book` ("destination", "gitlab") names.
std::string objectListOf(const std::string& book) {
  for (const ObjectKind& kind : objectKinds()) {
    if (kind.bookList && book == kind.bookList)
      return kind.list;
    for (const ObjectVariant& variant : kind.variants)
      if (book == variant.type)
        return kind.list;
  }
  return "";
}

// Add to `named` the objects that `value` (a project's document, or a part
// of it) names, by their document list.
void addNamed(const json& value, std::map<std::string, std::set<std::string>>& named) {
  if (value.is_array())
    for (const json& each : value)
      addNamed(each, named);
  if (!value.is_object())
    return;
  for (const auto& [key, each] : value.items()) {
    const Reference* ref = referenceByNameMember(key);
    const std::string listName = ref ? objectListOf(ref->list) : "";
    if (!listName.empty() && each.is_string())
      named[listName].insert(each.get<std::string>());
    else
      addNamed(each, named);
  }
}

// `objects` (the objects part of a whole-panel document) with only what
// `project` names, and the destinations `dests`; each kind's list stays,
// empty or not.
json namedObjectsOnly(const json& objects, const json& project, const std::set<std::string>& dests) {
  std::map<std::string, std::set<std::string>> named;
  addNamed(project, named);
  named["destinations"].insert(dests.begin(), dests.end());
  json out = json::object();
  for (const auto& [listName, all] : objects.items()) {
    json kept = json::array();
    for (const json& object : all)
      if (named[listName].count(objectName(object)))
        kept.push_back(object);
    out[listName] = kept;
  }
  return out;
}

// `project` (a project's document) without the temporary backups a
// migration made on its panel.
void withoutTemporaryBackups(json& project) {
  if (!project.contains("environments") || !project["environments"].is_array())
    return;
  for (json& environment : project["environments"])
    for (json& service : environment.contains("services") ? environment["services"] : json::array()) {
      if (!service.contains("backups") || !service["backups"].is_array())
        continue;
      json kept = json::array();
      for (const json& config : service["backups"])
        if (!temporary(config))
          kept.push_back(config);
      service["backups"] = kept;
    }
}

// What moves as the source holds it, read once, secrets in the clear (it
// stays in memory): the whole-panel document, or the project's document,
// under its new name, beside the objects part of the whole panel.
struct Moving {
  json document;
  json objects;  // a project's migration only
};

Result<Moving> readMoving(const Panel& source, const Sides& sides, const Options& f,
                          std::vector<std::string>& notes) {
  Moving moving;
  if (sides.whole()) {
    auto [whole, err] = panelDocument(source, Secrets::Clear, &notes);
    if (err)
      return {moving, err.wrap(source.Name + ": ")};
    moving.document = std::move(whole);
    return {moving, Err()};
  }
  auto [state, err] = readPanelState(source, false);
  if (err)
    return {moving, err.wrap(source.Name + ": ")};
  auto [objects, objectsErr] = objectsDocument(state, Secrets::Clear);
  if (objectsErr)
    return {moving, objectsErr.wrap(source.Name + ": ")};
  auto [project, projectErr] = projectDocument(source, DocumentScope{sides.project, f.text("env"), Secrets::Clear});
  if (projectErr)
    return {moving, projectErr.wrap(source.Name + ": ")};
  project["project"]["name"] = sides.targetProject;
  moving.document = std::move(project);
  moving.objects = std::move(objects);
  return {moving, Err()};
}

// The whole-panel document to apply: the whole panel, or the project with
// the objects it names and the destinations in `dests`. Temporary backups
// are left out.
json documentOf(const Moving& moving, const Sides& sides, const std::set<std::string>& dests) {
  json document = moving.document;
  if (!sides.whole()) {
    document = namedObjectsOnly(moving.objects, moving.document["project"], dests);
    document["format"] = kDocumentFormat;
    document["panel"] = member(moving.document, "panel");
    document["projects"] = json::array({moving.document["project"]});
  }
  for (json& project : document["projects"])
    withoutTemporaryBackups(project);
  return document;
}

// The destinations the restores of `steps` read from, by name on the
// target: they travel with a project.
std::set<std::string> usedDestinations(const std::vector<MigrationStep>& steps) {
  std::set<std::string> used;
  for (const MigrationStep& step : steps)
    if (step.kind == StepKind::Restore || step.kind == StepKind::RestoreVolume)
      used.insert(step.dest);
  return used;
}

// The host of the panel's address `url`.
std::string hostOfURL(const std::string& url) {
  auto [parsed, err] = parseURL(url);
  return err ? url : parsed.host;
}

// The run of a migration: both panels, the journal and its file, the
// options and what it says.
struct Migration {
  const Panel& source;
  const Panel& target;
  const Sides& sides;
  const Options& f;
  Report& out;
  Journal journal;
  std::string journalFile;
  json document;
};

std::string counted(size_t i, size_t total) {
  return "[" + std::to_string(i + 1) + "/" + std::to_string(total) + "] ";
}

// The record of step `step` (JSON output).
void recordMigrationStep(Report& out, const MigrationStep& step, const std::string& field,
                         const std::string& result) {
  out.record({{"panel", step.panel}, {"service", step.kind == StepKind::Configure ? "" : step.place()},
              {"action", stepKindName(step.kind)}, {"field", field}, {"result", result}});
}

std::string fieldOf(const Journal& journal, const MigrationStep& step) {
  if (!step.volume.empty())
    return step.volume;
  auto found = journal.items.find(step.item);
  if (step.kind == StepKind::Restore && found != journal.items.end())
    return found->second.file;
  return "";
}

// The line of a step not yet done, its file named once a backup made it.
std::string lineOf(const Journal& journal, const MigrationStep& step) {
  if (step.kind != StepKind::Restore && step.kind != StepKind::RestoreVolume)
    return step.line;
  std::string line = step.line;
  const size_t at = line.rfind(kNewBackup);
  if (at != std::string::npos)
    line.replace(at, std::string(kNewBackup).size(), fileWords(journal, step.item));
  return line;
}

// Show the steps of `journal` from the first not done.
void showSteps(const Journal& journal, Report& out) {
  for (size_t i = 0; i < journal.steps.size(); ++i)
    if (!journal.steps[i].done)
      sayLine(out, counted(i, journal.steps.size()) + lineOf(journal, journal.steps[i]));
}

// Ask before the first change: --yes asks nothing; without a terminal to
// ask on, nothing is done.
void confirmMigration(const Sides& sides, const Options& f, size_t steps) {
  if (f.has("yes"))
    return;
  const std::string question = "migrate " + sides.from() + " to " + sides.to() + " (" + std::to_string(steps) +
                               (steps == 1 ? " step" : " steps") + ")? [y/N] ";
  switch (askYesNo(visible(question))) {
    case Answer::Yes:
      return;
    case Answer::No:
      die("not confirmed; nothing was changed");
    case Answer::NoTerminal:
      break;
  }
  die("a migration changes both panels: pass --yes to migrate without a terminal to ask on");
}

void saveJournal(const Migration& m) {
  if (Err err = writeJournal(m.journalFile, m.journal))
    die("the migration's journal: " + err.text());
}

// What a step that made or moved a file says of it.
void sayOutcome(Migration& m, const MigrationStep& step) {
  const ItemResult& item = m.journal.items[step.item];
  if (step.kind == StepKind::BackUp || step.kind == StepKind::BackUpVolume)
    sayLine(m.out, "backed up to " + item.file + " (" + std::to_string(item.size) + " bytes)");
  else if (step.kind == StepKind::Carry)
    sayLine(m.out, "carried " + item.file + " (" + std::to_string(item.size) + " bytes, sha256 " + item.sha256 + ")");
}

// Undo the cut-over's stops of the source: a failure before the target runs
// leaves the source serving. Each service started again is to be stopped
// again by the next run.
void startSourceAgain(Migration& m) {
  for (MigrationStep& step : m.journal.steps) {
    if (step.kind != StepKind::StopSource || !step.done)
      continue;
    if (Err err = startAgain(m.source, step)) {
      sayLine(m.out, "could not start " + step.place() + " on " + m.source.Name + " again: " + err.text());
      continue;
    }
    step.done = false;
    sayLine(m.out, "started " + step.serviceKind + " " + step.place() + " on " + m.source.Name + " again");
  }
}

// Whether the target runs the moved services already: a deploy of the
// cut-over is done.
bool targetDeployed(const Journal& journal) {
  return std::any_of(journal.steps.begin(), journal.steps.end(), [](const MigrationStep& step) {
    return step.kind == StepKind::DeployTarget && step.done && step.serviceKind != "" && !isDB(step.serviceKind);
  });
}

Err configure(Migration& m) {
  auto [plan, err] = makePanelPlan(m.target, m.document, false);
  if (err)
    return err;
  if (plan.counts().total() == 0)
    return Err();
  return runPanelPlan(m.target, m.document, plan, Options(), m.out);
}

// Print, per domain of the moved services on the target, where it must
// point now, with the panel's own check of its DNS.
void showDomains(Migration& m) {
  json address;
  std::string ip;
  if (!get(m.target, "settings.getIp", json::object(), &address))
    ip = str(address);
  if (ip.empty())
    ip = hostOfURL(m.target.URL);
  auto [all, err] = services(m.target);
  if (err)
    return;
  for (const svc& service : all) {
    if (!m.sides.whole() && service.Project != m.sides.targetProject)
      continue;
    auto [record, unread] = serviceRecord(m.target, service);
    std::vector<json> domains = unread ? std::vector<json>() : list(member(record, "domains"));
    if (domains.empty())
      domains = domainsOf(m.target, service);
    for (const json& domain : domains) {
      const std::string host = str(member(domain, "host"));
      json verdict;
      const Err dns = post(m.target, "domain.validateDomain", json{{"domain", host}}, &verdict);
      const std::string check = dns ? "error: " + dns.text() : compact(verdict);
      sayLine(m.out, "point " + host + " to " + ip + " (dns: " + check + ")");
      if (m.out.json())
        m.out.record({{"panel", m.target.Name}, {"service", host}, {"action", "point"}, {"field", ip},
                      {"result", check}});
    }
  }
}

// Carry out every step not done, in order, the journal replaced after each.
Err runSteps(Migration& m) {
  const size_t total = m.journal.steps.size();
  StepContext context{m.source, m.target, m.journal, m.f, m.out};
  for (size_t i = 0; i < total; ++i) {
    MigrationStep& step = m.journal.steps[i];
    if (step.done)
      continue;
    const std::string line = lineOf(m.journal, step);
    if (interrupted())
      return Err::interrupted("interrupted before " + line + " (" + std::to_string(m.journal.doneCount()) + " of " +
                 std::to_string(total) + " steps done; run the same command again to resume)");
    sayLine(m.out, counted(i, total) + line);
    Err err = step.kind == StepKind::Configure ? configure(m) : runDataStep(context, step);
    if (err) {
      if (m.out.json())
        recordMigrationStep(m.out, step, fieldOf(m.journal, step), "failed: " + err.text());
      if (m.f.has("cutover") && !targetDeployed(m.journal)) {
        const CleanUpRequests cleanUp;  // starting the source again must not be cut short by Ctrl-C
        startSourceAgain(m);
      }
      saveJournal(m);
      return err.withText(line + ": " + err.text() + " (" + std::to_string(m.journal.doneCount()) + " of " +
                          std::to_string(total) + " steps done; run the same command again to resume)");
    }
    step.done = true;
    saveJournal(m);
    sayOutcome(m, step);
    if (m.out.json())
      recordMigrationStep(m.out, step, fieldOf(m.journal, step), "done");
  }
  return Err();
}

// A migration that finished before: its configuration compared afresh and
// applied where the source changed since; the data stays as it was.
void runFinished(Migration& m, bool dry) {
  auto [plan, err] = makePanelPlan(m.target, m.document, false);
  if (err)
    die(m.target.Name + ": " + err.text());
  showPanelPlan(m.target.Name, plan, m.out);
  if (plan.counts().total() == 0 || dry) {
    if (m.out.json())
      recordPlanned(m.out, m.target.Name, plan);
    return;
  }
  confirmMigration(m.sides, m.f, plan.counts().total());
  if (Err failed = runPanelPlan(m.target, m.document, plan, Options(), m.out))
    die(m.target.Name + ": " + failed.text());
}

// The document of what moves for a migration planned before: with the
// destinations its restores read from.
json journalDocument(const Migration& m) {
  std::vector<std::string> notes;
  auto [source, err] = readMoving(m.source, m.sides, m.f, notes);
  if (err)
    die(err.text());
  return documentOf(source, m.sides, usedDestinations(m.journal.steps));
}

// The first run's plan: the configuration's, then the data and cut-over
// steps. Stops before any change where data cannot be carried.
Journal firstPlan(Migration& m) {
  auto [sourceDests, noSourceDests] = destinationsOf(m.source);
  if (noSourceDests)
    die(m.source.Name + ": " + noSourceDests.text());
  auto [targetDests, noTargetDests] = destinationsOf(m.target);
  if (noTargetDests)
    die(m.target.Name + ": " + noTargetDests.text());
  auto [all, unread] = services(m.source);
  if (unread)
    die(m.source.Name + ": " + unread.text());
  const std::vector<svc> moving = movingServices(all, m.sides, m.f.text("env"));
  if (!m.sides.whole() && moving.empty() &&
      std::none_of(all.begin(), all.end(), [&](const svc& s) { return s.Project == m.sides.project; })) {
    auto [projectList, noProjects] = projects(m.source);
    if (noProjects)
      die(m.source.Name + ": " + noProjects.text());
    if (std::none_of(projectList.begin(), projectList.end(),
                     [&](const json& p) { return str(member(p, "name")) == m.sides.project; }))
      die(m.source.Name + ": project " + quote(m.sides.project) + " not found");
  }
  auto [targetServices, noTarget] = services(m.target);
  if (noTarget)
    die(m.target.Name + ": " + noTarget.text());
  Planning p{m.source, m.target, m.sides, m.f, viaOf(m.f), sourceDests, targetDests, targetServices,
             {}, true, "", {}, {}, {}, {}, {}, {}, {}};
  // The configuration is planned first (what it makes may be written to),
  // then the data, then again with the destinations the data goes through.
  std::vector<std::string> notes;
  auto [source, readErr] = readMoving(m.source, m.sides, m.f, notes);
  if (readErr)
    die(readErr.text());
  json document = documentOf(source, m.sides, {});
  auto [config, planErr] = makePanelPlan(m.target, document, false);
  if (planErr)
    die(m.target.Name + ": " + planErr.text());
  p.made = madeBy(config);
  if (Err err = planSteps(p, moving))
    die(err.text());
  const std::set<std::string> used = usedDestinations(p.data);
  if (!m.sides.whole() && !used.empty()) {
    document = documentOf(source, m.sides, used);
    auto [replanned, replanErr] = makePanelPlan(m.target, document, false);
    if (replanErr)
      die(m.target.Name + ": " + replanErr.text());
    config = std::move(replanned);
  }
  m.document = document;
  config.notes.insert(config.notes.begin(), notes.begin(), notes.end());
  config.notes.insert(config.notes.end(), p.notes.begin(), p.notes.end());
  showPanelPlan(m.target.Name, config, m.out);
  if (m.out.json() && dryRun())
    recordPlanned(m.out, m.target.Name, config);
  for (const std::string& blocker : p.blockers) {
    sayLine(m.out, "cannot carry: " + blocker);
    if (m.out.json())
      m.out.record({{"panel", m.source.Name}, {"service", ""}, {"action", "cannot-carry"}, {"field", ""},
                    {"result", blocker}});
  }
  if (!p.blockers.empty())
    die("data that cannot be carried stops the migration before any change: give --no-data to move the "
        "configuration alone");
  Journal journal;
  journal.from = m.sides.from();
  journal.to = m.sides.to();
  journal.options = optionsKey(m.f);
  journal.made = p.made;
  MigrationStep apply;
  apply.kind = StepKind::Configure;
  apply.panel = m.target.Name;
  apply.line = "apply the configuration to " + m.target.Name;
  journal.steps.push_back(apply);
  for (auto* part : {&p.cutoverFirst, &p.data, &p.cutoverLast, &p.cleanup})
    journal.steps.insert(journal.steps.end(), part->begin(), part->end());
  return journal;
}

}  // namespace

void runMigrate(const OnceRun& run) {
  const Sides sides = sidesOf(run.line);
  const Options& f = run.line.options;
  needOnePanelName(sides.source, "migrate");
  needOnePanelName(sides.target, "migrate");
  const std::string file = journalPath(sides.from(), sides.to());
  if (f.has("restart") && !run.settings.dryRun)
    if (Err err = removeJournal(file))
      die(err.text());
  bool found = false;
  auto [journal, bad] = readJournal(file, found);
  if (bad)
    die(bad.text());
  if (f.has("restart"))
    found = false;
  if (found && journal.options != optionsKey(f))
    die("a migration from " + sides.from() + " to " + sides.to() + " planned with other options (" +
        (journal.options.empty() ? "none" : journal.options) +
        ") is under way: run it with those, or give --restart to plan it afresh");
  const Panel source = run.pickOne(sides.source, "migrate reads one panel per side: name it");
  const Panel target = run.pickOne(sides.target, "migrate reads one panel per side: name it");
  Migration m{source, target, sides, f, run.report, journal, file, json()};
  if (found && journal.finished()) {
    m.document = journalDocument(m);
    runFinished(m, run.settings.dryRun);
    return;
  }
  if (found) {
    sayLine(m.out, "resuming: " + std::to_string(journal.doneCount()) + " of " +
                       std::to_string(journal.steps.size()) + " steps done");
    // Only a configuration still to apply needs the source's document.
    if (journal.steps.empty() || !journal.steps.front().done)
      m.document = journalDocument(m);
  } else {
    m.journal = firstPlan(m);
  }
  showSteps(m.journal, m.out);
  if (run.settings.dryRun) {
    if (m.out.json())
      for (const MigrationStep& step : m.journal.steps)
        if (!step.done)
          recordMigrationStep(m.out, step, fieldOf(m.journal, step), "planned");
    return;
  }
  confirmMigration(sides, f, m.journal.steps.size() - m.journal.doneCount());
  // Ctrl-C and SIGTERM end the step in flight, whose requests fail as
  // interrupted; the journal says what was done before it.
  const InterruptScope interrupts;
  saveJournal(m);
  if (Err err = runSteps(m)) {
    if (err.kind() == Failure::Interrupted || interrupted())
      throw Fatal{err.text(), kInterruptedStatus};
    die(err.text());
  }
  if (f.has("cutover"))
    showDomains(m);
  const size_t steps = m.journal.steps.size();
  sayLine(m.out, "migrated " + sides.from() + " to " + sides.to() + ": " + std::to_string(steps) +
                     (steps == 1 ? " step" : " steps") + " done");
}

}  // namespace vantorel
