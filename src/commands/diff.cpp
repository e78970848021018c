// diff A B [--env E]: the differences between two project documents, each
// a document file or a project of a registered panel, or between two whole
// panels, each a panel or a whole-panel document file.
#include <algorithm>
#include <map>

#include "commands/commands.h"
#include "panel/document_diff.h"
#include "panel/panel_objects.h"
#include "panel/panel_state.h"
#include "panel/project_file.h"
#include "panel/project_state.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// A document, where it held sealed secrets, and whether it is a panel's,
// whose secrets are compared but never shown.
struct SideDocument {
  json document;
  SealedPlaces sealed;
  bool panel = false;
};

// The document of `side`, environment `env` alone in view ("" for all): a
// panel's with its secrets in the clear, in memory only, so that a changed
// value is a difference.
Result<SideDocument> readSide(const DiffSide& side, const std::string& env) {
  SideDocument out;
  if (side.file.empty() && side.project.empty()) {
    std::vector<std::string> notes;  // a kind a panel lacks is one it has none of
    auto [document, err] = panelDocument(side.panel, Secrets::Clear, &notes);
    if (err)
      return {{}, err.wrap(side.panel.Name + ": ")};
    out.document = std::move(document);
    out.panel = true;
    return {out, Err()};
  }
  if (side.file.empty()) {
    auto [document, err] = projectDocument(side.panel, {side.project, env, Secrets::Clear});
    if (err)
      return {{}, err.wrap(side.panel.Name + ": ")};
    out.document = std::move(document);
    out.panel = true;
    return {out, Err()};
  }
  auto [document, err] = readDocumentFile(side.file, &out.sealed);
  if (err)
    return {{}, err};
  if (!env.empty() && !isPanelDocument(document) && !hasEnvironment(document, env))
    return {{}, Err(side.file + ": no environment " + quote(env))};
  out.document = std::move(document);
  return {out, Err()};
}

// Where `d` is as the reading of a document names the place of a sealed
// secret (`SealedPlaces`).
std::string secretPlaceOf(const Difference& d) {
  const std::string place = d.place.text().empty() ? "project" : d.place.text();
  const std::string within = !d.recordMember.empty() ? d.recordMember : envTextMember(d.field) ? d.item : "";
  return place + " " + d.field + (within.empty() ? "" : " " + within);
}

// Whether `d` is in a secret: an environment text's value, a member secret
// by its name, a repository address (its password).
bool inSecret(const Difference& d) {
  const std::string& key = d.recordMember.empty() ? d.field : d.recordMember;
  return envTextMember(d.field) || secretMember(key) || repositoryAddressMember(key);
}

// A value as the text of a difference: JSON, "none" when absent.
std::string shown(const json& value) {
  return value.is_null() ? "none" : value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// "BEFORE -> AFTER", or "value differs" when the values may not be shown.
std::string change(const Difference& d) {
  if (d.values == Secrets::Hidden)
    return "value differs";
  return shown(d.before) + " -> " + shown(d.after);
}

// The text of `d` after its place: "branch \"main\" -> \"dev\"",
// "env + KEY", "domains + api.example.com/".
std::string changeText(const Difference& d) {
  const char* sign = d.action == DiffAction::Add ? "+ " : d.action == DiffAction::Remove ? "- " : "";
  if (d.item.empty())
    return d.field + " " + change(d);
  if (d.action != DiffAction::Change)
    return d.field + " " + sign + d.item;
  if (d.recordMember.empty())
    return d.field + " " + d.item + " " + change(d);
  return d.field + " " + d.item + ": " + d.recordMember + " " + change(d);
}

// The line of `d`: "+ production/cache (redis)" for a whole service or
// environment, "~ production/api: CHANGE" for a member of one.
std::string lineOf(const Difference& d) {
  if (d.field.empty()) {
    const char* sign = d.action == DiffAction::Add ? "+ " : "- ";
    return sign + d.place.text() + (d.place.kind.empty() ? "" : " (" + d.place.kind + ")");
  }
  return "~ " + (d.place.text().empty() ? std::string("project") : d.place.text()) + ": " + changeText(d);
}

const char* actionWord(DiffAction action) {
  return action == DiffAction::Add ? "add" : action == DiffAction::Remove ? "remove" : "change";
}

// Two sides being compared, where their differences go, and how many there
// were.
struct Comparison {
  const SideDocument& before;
  const SideDocument& after;
  std::string panel;  // B's panel, for records
  Report& out;
  size_t count;
};

// Report one difference: its line, or with --json its record.
void report(Comparison& c, const std::string& place, DiffAction action, const std::string& field,
            const std::string& line, const std::string& result) {
  ++c.count;
  if (c.out.json())
    c.out.record({{"panel", c.panel}, {"service", place}, {"action", actionWord(action)}, {"field", field},
                  {"result", result}});
  else
    c.out.print(visible(line) + "\n");
}

// The differences of project documents `a` and `b`, places after `prefix`
// ("shop:" within whole panels).
void compareProjects(Comparison& c, const json& a, const json& b, const std::string& env, const std::string& prefix) {
  for (Difference& d : diffDocuments(a, b, env)) {
    // A value sealed in its file, or a panel's secret, stays unseen, though
    // it was read to compare.
    const std::string secretPlace = prefix + secretPlaceOf(d);
    if (c.before.sealed.count(secretPlace) || c.after.sealed.count(secretPlace) ||
        ((c.before.panel || c.after.panel) && inSecret(d)))
      d.values = Secrets::Hidden;
    if (!prefix.empty())
      d.place.env = prefix + (d.place.env.empty() ? std::string("project") : d.place.env);
    report(c, d.place.text(), d.action, d.field, lineOf(d), d.field.empty() ? lineOf(d) : changeText(d));
  }
}

// The objects of list `list` of `document` by name.
std::map<std::string, json> byName(const json& document, const char* list) {
  std::map<std::string, json> out;
  for (const json& item : vantorel::list(member(document, list)))
    out[objectName(item)] = item;
  return out;
}

// The differences of two objects of `kind` named `name`, member by member;
// a hidden secret on either side is no difference.
void compareObject(Comparison& c, const ObjectKind& kind, const std::string& name, const json& a, const json& b) {
  const std::string place = std::string(kind.kind) + " " + name;
  std::vector<std::string> keys;
  for (const json* side : {&a, &b})
    for (const auto& [key, value] : side->items())
      if (std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  const std::vector<std::string> secrets = secretMembersOf(kind, b.contains("type") ? b : a);
  for (const std::string& key : keys) {
    const json before = member(a, key), after = member(b, key);
    if (before == after || isHiddenSecret(before) || isHiddenSecret(after))
      continue;
    Difference d;
    d.field = key;
    d.before = before;
    d.after = after;
    const bool secret = std::find(secrets.begin(), secrets.end(), key) != secrets.end();
    if (secret && (c.before.panel || c.after.panel || c.before.sealed.count(place + " " + key) ||
                   c.after.sealed.count(place + " " + key)))
      d.values = Secrets::Hidden;
    report(c, place, DiffAction::Change, key, "~ " + place + ": " + key + " " + change(d), key + " " + change(d));
  }
}

// The differences of two whole panels: objects by kind and name, then
// projects by name.
void comparePanels(Comparison& c, const std::string& env) {
  const json& a = c.before.document;
  const json& b = c.after.document;
  for (const ObjectKind& kind : objectKinds()) {
    const std::map<std::string, json> before = byName(a, kind.list), after = byName(b, kind.list);
    for (const auto& [name, object] : after) {
      const std::string place = std::string(kind.kind) + " " + name;
      auto held = before.find(name);
      if (held == before.end())
        report(c, place, DiffAction::Add, "", "+ " + place, "+ " + place);
      else
        compareObject(c, kind, name, held->second, object);
    }
    for (const auto& [name, object] : before)
      if (!after.count(name)) {
        const std::string place = std::string(kind.kind) + " " + name;
        report(c, place, DiffAction::Remove, "", "- " + place, "- " + place);
      }
  }
  const std::map<std::string, json> before = byName(a, "projects"), after = byName(b, "projects");
  auto wrapped = [](const json& project) { return json{{"project", project}}; };
  for (const auto& [name, project] : after) {
    auto held = before.find(name);
    if (held == before.end())
      report(c, "project " + name, DiffAction::Add, "", "+ project " + name, "+ project " + name);
    else
      compareProjects(c, wrapped(held->second), wrapped(project), env, name + ":");
  }
  for (const auto& [name, project] : before)
    if (!after.count(name))
      report(c, "project " + name, DiffAction::Remove, "", "- project " + name, "- project " + name);
}

}  // namespace

DiffSide diffSide(const std::string& word) {
  DiffSide side;
  const size_t colon = word.find(':');
  if (namesDocumentFile(word)) {
    side.file = word;
    return side;
  }
  if (colon == std::string::npos) {
    side.panelName = word;
    return side;
  }
  side.panelName = word.substr(0, colon);
  side.project = word.substr(colon + 1);
  return side;
}

Err cmdDiff(const DiffSide& a, const DiffSide& b, const Options& f, Report& out) {
  const std::string env = f.text("env");
  auto [before, errA] = readSide(a, env);
  if (errA)
    return errA;
  auto [after, errB] = readSide(b, env);
  if (errB)
    return errB;
  if (isPanelDocument(before.document) != isPanelDocument(after.document))
    return Err("diff compares a whole panel with a whole panel and a project with a project");
  Comparison comparison{before, after, b.file.empty() ? b.panel.Name : "", out, 0};
  if (isPanelDocument(before.document))
    comparePanels(comparison, env);
  else
    compareProjects(comparison, before.document, after.document, env, "");
  if (comparison.count != 0)
    out.fail();
  else if (!out.json())
    out.print("no differences\n");
  return Err();
}

void needOnePanelName(const std::string& name, const std::string& command) {
  if (name.empty() || name == "all")
    die(command + " reads one panel per side: name it");
}

void runDiff(const OnceRun& run) {
  DiffSide a = diffSide(run.line.arg(2));
  DiffSide b = diffSide(run.line.arg(3));
  for (DiffSide* side : {&a, &b})
    if (side->file.empty())
      needOnePanelName(side->panelName, "diff");
  for (DiffSide* side : {&a, &b})
    if (side->file.empty())
      side->panel = run.pick(side->panelName).front();
  if (Err err = cmdDiff(a, b, run.line.options, run.report))
    die(err.text());
}

}  // namespace vantorel
