// diff A B [--env E]: the differences between two project documents, each
// a document file or a project of a registered panel.
#include "commands/commands.h"
#include "panel/document_diff.h"
#include "panel/project_state.h"
#include "panel/project_file.h"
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
  if (!env.empty() && !hasEnvironment(document, env))
    return {{}, Err(side.file + ": no environment " + quote(env))};
  out.document = std::move(document);
  return {out, Err()};
}

// Where `d` is: "ENV/NAME" for a service, "ENV" for an environment's own
// members, "" for the project's.
std::string placeOf(const Difference& d) {
  return d.service.empty() ? d.env : d.env + "/" + d.service;
}

// Where `d` is as the reading of a document names the place of a sealed
// secret (`SealedPlaces`).
std::string secretPlaceOf(const Difference& d) {
  const std::string place = placeOf(d).empty() ? "project" : placeOf(d);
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
    return sign + placeOf(d) + (d.kind.empty() ? "" : " (" + d.kind + ")");
  }
  return "~ " + (placeOf(d).empty() ? std::string("project") : placeOf(d)) + ": " + changeText(d);
}

const char* actionWord(DiffAction action) {
  return action == DiffAction::Add ? "add" : action == DiffAction::Remove ? "remove" : "change";
}

}  // namespace

DiffSide diffSide(const std::string& word) {
  DiffSide side;
  const size_t colon = word.find(':');
  if (namesDocumentFile(word) || colon == std::string::npos) {
    side.file = word;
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
  std::vector<Difference> differences = diffDocuments(before.document, after.document, env);
  for (Difference& d : differences) {
    // A value sealed in its file, or a panel's secret, stays unseen, though
    // it was read to compare.
    if (before.sealed.count(secretPlaceOf(d)) || after.sealed.count(secretPlaceOf(d)) ||
        ((before.panel || after.panel) && inSecret(d)))
      d.values = Secrets::Hidden;
    if (out.json())
      out.record({{"panel", b.file.empty() ? b.panel.Name : ""},
                  {"service", placeOf(d)},
                  {"action", actionWord(d.action)},
                  {"field", d.field},
                  {"result", d.field.empty() ? lineOf(d) : changeText(d)}});
    else
      out.print(visible(lineOf(d)) + "\n");
  }
  if (!differences.empty())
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
