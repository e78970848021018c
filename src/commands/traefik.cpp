// The traefik command: read, replace (after a local backup), list and reload
// the panel's proxy configuration.
#include <ctime>
#include <map>

#include "commands/commands.h"
#include "panel/api_client.h"
#include "util/dry_run.h"
#include "util/files.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The procedures of one configuration that the panel offers by name.
struct ConfigTarget {
  std::string readProc;
  std::string updateProc;
};

const std::map<std::string, ConfigTarget>& targets() {
  static const std::map<std::string, ConfigTarget> table = {
      {"main", {"settings.readTraefikConfig", "settings.updateTraefikConfig"}},
      {"web", {"settings.readWebServerTraefikConfig", "settings.updateWebServerTraefikConfig"}},
      {"middleware", {"settings.readMiddlewareTraefikConfig", "settings.updateMiddlewareTraefikConfig"}},
  };
  return table;
}

// `input` with the member serverId added when `--server` is given. Only the
// path-based procedures, the listing and the reload take it.
json withServer(json input, const Options& f) {
  if (!f.text("server").empty())
    input["serverId"] = f.text("server");
  return input;
}

// The configuration that `--path` or the target word names, as text. The
// panel answers null (or nothing) for a file that does not exist: `exists`
// then receives false.
Result<std::string> readCurrent(const Panel& panel, const Words& words, const Options& f, bool* exists) {
  json answer;
  Err err;
  if (!f.text("path").empty()) {
    err = get(panel, "settings.readTraefikFile", withServer({{"path", f.text("path")}}, f), &answer);
  } else {
    auto it = targets().find(wordAt(words, 1));
    if (it == targets().end())
      return {"", Err("pick main|web|middleware or --path FILE")};
    err = call(panel, "GET", it->second.readProc, nullptr, &answer);
  }
  if (err)
    return {"", err};
  *exists = !answer.is_null();
  return {compact(answer), Err()};
}

// The local backup file's name without ".bak": every "/" becomes "_", so
// the name always stays in the current folder.
std::string backupStem(const std::string& panel, const std::string& what) {
  std::string name = "traefik-" + panel + "-" + what + "-" + std::to_string(std::time(nullptr));
  for (char& c : name)
    if (c == '/')
      c = '_';
  return name;
}

Err getConfig(const Panel& panel, const Words& words, const Options& f, Report& out) {
  bool exists = false;
  auto [content, err] = readCurrent(panel, words, f, &exists);
  if (err)
    return err;
  if (!exists)
    return Err("no such file on panel");
  if (out.json())
    out.record({{"panel", panel.Name}, {"content", content}});
  else
    out.print(visible(content) + "\n");
  return Err();
}

Err setConfig(const Panel& panel, const Words& words, const Options& f, Report& out) {
  if (f.text("from").empty())
    return Err("traefik set ... --from FILE");
  auto [replacement, readErr] = readLocalFile(f.text("from"));
  if (readErr)
    return readErr;
  bool exists = false;
  auto [previous, currentErr] = readCurrent(panel, words, f, &exists);
  if (currentErr)
    return currentErr;
  // A file the panel does not have yet (the main files until someone
  // writes them) leaves nothing to save.
  std::string backup;
  if (exists && dryRun()) {
    wouldDo("save the previous content to " + backupStem(panel.Name, wordAt(words, 1) + f.text("path")) + ".bak");
  } else if (exists) {
    auto saved = createPrivateFile(backupStem(panel.Name, wordAt(words, 1) + f.text("path")), ".bak", previous);
    if (saved.err)
      return saved.err;
    backup = saved.value;
  }

  Err err;
  if (!f.text("path").empty())
    err = post(panel, "settings.updateTraefikFile",
               withServer({{"path", f.text("path")}, {"traefikConfig", replacement}}, f));
  else
    err = post(panel, targets().at(wordAt(words, 1)).updateProc, {{"traefikConfig", replacement}});
  if (err)
    return err;
  out.done(backup.empty() ? "traefik config updated (no previous file on panel)"
                      : "traefik config updated (previous saved to " + backup + ")");
  return Err();
}

Err listDirectories(const Panel& panel, const Options& f, Report& out) {
  json answer;
  if (Err e = get(panel, "settings.readDirectories", withServer(json::object(), f), &answer))
    return e;
  out.table({{"TREE"}, {compact(answer)}});
  return Err();
}

Err reload(const Panel& panel, const Options& f, Report& out) {
  if (Err e = post(panel, "settings.reloadTraefik", withServer(json::object(), f)))
    return e;
  out.done("traefik reloaded");
  return Err();
}

}  // namespace

Err cmdTraefik(const Panel& panel, const Words& words, const Options& f, Report& out) {
  return runAction({{"get", [&] { return getConfig(panel, words, f, out); }},
                    {"set", [&] { return setConfig(panel, words, f, out); }},
                    {"ls", [&] { return listDirectories(panel, f, out); }},
                    {"reload", [&] { return reload(panel, f, out); }}},
                   wordAt(words, 0), "traefik get|set|ls|reload");
}

}  // namespace vantorel
