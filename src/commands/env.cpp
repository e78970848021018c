// env NAME PROJ/SVC [set K=V.. | unset K.. | --file F]: a service's
// environment variables, shown or changed.
#include "commands/commands.h"
#include "panel/catalogue.h"
#include "panel/env_text.h"
#include "util/dry_run.h"
#include "util/files.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

namespace {

const char kUsage[] = "env PANEL REF [set K=V.. | unset K.. | --file F]";

// Print every non-empty line of `text` under its own LINE heading.
void showLines(const std::string& text, Report& out) {
  for (const std::string& line : splitLines(text))
    if (!line.empty())
      out.table({{"LINE"}, {line}});
}

// How a dry run words one kind of change: "add KEY to", "change KEY in".
struct ChangeWords {
  const char* verb;
  const char* preposition;
};

ChangeWords wordsFor(EnvChangeKind kind) {
  switch (kind) {
    case EnvChangeKind::Added:
      return {"add", "to"};
    case EnvChangeKind::Changed:
      return {"change", "in"};
    case EnvChangeKind::Removed:
      break;
  }
  return {"remove", "from"};
}

// In a dry run: the keys that saving `after` over `before` would add,
// change or remove in `service`, one line each, names only, since a value
// may be secret. JSON mode records them as {panel, would, key, service}.
void showChanges(const std::string& before, const std::string& after, const svc& service, Report& out) {
  const std::string where = service.Project + "/" + service.Name;
  const std::vector<EnvChange> changes = envChanges(before, after);
  if (changes.empty()) {
    out.planned("would leave the environment of " + where + " as it is");
    return;
  }
  Table rows = {{"WOULD", "KEY", "SERVICE"}};
  for (const EnvChange& change : changes) {
    const ChangeWords words = wordsFor(change.kind);
    if (out.json())
      rows.push_back({words.verb, change.key, where});
    else
      out.planned(std::string("would ") + words.verb + " " + change.key + " " + words.preposition + " " + where);
  }
  if (out.json())
    out.table(rows);
}

}  // namespace

Err cmdEnv(const Panel& panel, const std::string& ref, const Options& f, const Words& words, Report& out) {
  auto [service, err] = resolve(panel, ref, f.text("env"));
  if (err)
    return err;
  auto [record, oneErr] = serviceRecord(panel, service);
  if (oneErr)
    return oneErr;
  std::string current = str(member(record, "env"));

  if (words.empty() && !f.has("file")) {
    showLines(current, out);
    return Err();
  }

  std::string text;
  std::string file = f.text("file");
  if (!file.empty()) {
    auto [content, readErr] = readLocalFile(file);
    if (readErr)
      return readErr;
    while (!content.empty() && content.back() == '\n')
      content.pop_back();
    text = content;
  } else if (!words.empty() && (words[0] == "set" || words[0] == "unset")) {
    Words rest(words.begin() + 1, words.end());
    text = words[0] == "set" ? mergeEnv(current, rest, {}) : mergeEnv(current, {}, rest);
  } else {
    return Err(kUsage);
  }

  if (dryRun()) {
    showChanges(current, text, service, out);
    return Err();
  }
  if (Err e = saveEnv(panel, record, text, service))
    return e;
  out.done("env saved for " + service.Project + "/" + service.Name + " (redeploy to apply)");
  return Err();
}

}  // namespace vantorel
