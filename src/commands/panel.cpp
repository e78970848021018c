// panel add|list|edit|rm|encrypt: the registry of panels.
#include <unistd.h>

#include <cctype>

#include "commands/commands.h"
#include "panel/login.h"
#include "panel/registry.h"
#include "util/dry_run.h"
#include "util/secret_input.h"
#include "util/text.h"

namespace vantorel {

namespace {

// `result`'s value, or the process stopped with its error.
template <typename T>
T orDie(Result<T> result) {
  if (result.err)
    die(result.err.text());
  return std::move(result.value);
}

void check(const Err& err) {
  if (err)
    die(err.text());
}

// The secret of option `name` ("key", "pass"): its value, or with the value
// "-" one line of standard input. Only one of them can be read that way.
std::string secretOption(const Options& f, const std::string& name) {
  if (f.text(name) != "-")
    return f.text(name);
  if (f.text("key") == "-" && f.text("pass") == "-")
    die("only one of --key - and --pass - can read standard input");
  auto [secret, err] = readSecretLine();
  if (err || secret.empty())
    die("--" + name + " -: no " + (name == "key" ? "key" : "password") + " on standard input");
  return secret;
}

// The API key for a panel at `url` being added or edited: `--key` when it is
// not empty, else a new key made by logging in with `--user` and `--pass`.
std::string keyFor(const std::string& url, const Options& f) {
  if (const std::string key = secretOption(f, "key"); !key.empty()) {
    if (std::string problem = keyProblem(key); !problem.empty())
      die(problem);
    return key;
  }
  if (!f.text("user").empty()) {
    LoginOutcome login = loginKey(url, f.text("user"), secretOption(f, "pass"));
    if (login.err && login.signedIn)
      die(login.err.text() + "; create a key in the panel and use --key");
    if (login.err)
      die(login.err.text());
    return login.key;
  }
  die("need --key or --user/--pass");
}

// "***" and the last four bytes of the panel's key, or why the stored key
// cannot be opened.
std::string maskKey(const Panel& panel) {
  if (!panel.KeyError.empty())
    return "(cannot open: " + panel.KeyError + ")";
  const std::string& key = panel.APIKey;
  return "***" + (key.size() <= 4 ? key : key.substr(key.size() - 4));
}

// Stops the process when `name` could not be selected as a panel: "all"
// selects every panel, and a name with white space is two words.
void checkName(const std::string& name) {
  if (name == "all")
    die("panel name \"all\" is taken: it selects every panel");
  for (char c : name)
    if (std::isspace(static_cast<unsigned char>(c)))
      die("panel name " + quote(name) + " holds white space; choose one word");
}

// Stops the process when `url` cannot be a panel's address.
void checkAddress(const std::string& url) {
  if (std::string problem = addressProblem(url); !problem.empty())
    die(problem);
}

// On a terminal, without --key and --user: the key typed without echo.
void askKey(const std::string& name, Options& f) {
  if (f.has("key") || f.has("user") || ::isatty(STDIN_FILENO) != 1)
    return;
  auto [key, err] = promptSecret("API key for " + visible(name) + ": ");
  if (err || key.empty())
    die("no key given");
  f.add("key", key);
}

void panelAdd(const CommandLine& line, std::vector<Panel> panels) {
  std::string name = line.arg(3), url = line.arg(4);
  if (url.empty())
    die("panel add NAME URL ...");
  checkName(name);
  for (const Panel& p : panels)
    if (p.Name == name)
      die("panel " + quote(name) + " exists");
  checkAddress(url);
  // A new key goes beside the others in their stored form: the passphrase
  // must open them, or the new key could be sealed under another one.
  check(keysOpen(panels));
  Options options = line.options;
  askKey(name, options);
  std::string key = keyFor(url, options);
  panels.push_back({name, url, key});
  check(save(panels));
}

void panelList(std::vector<Panel> filePanels, Report& out) {
  Table rows = {{"NAME", "URL", "KEY"}};
  for (const Panel& p : withEnvironment(std::move(filePanels)))
    rows.push_back({p.Name, p.URL, maskKey(p)});
  out.table(rows);
}

void panelEdit(const CommandLine& line, std::vector<Panel> panels) {
  const Options& f = line.options;
  std::string name = line.arg(3);
  for (Panel& p : panels) {
    if (p.Name != name)
      continue;
    if (!f.text("url").empty()) {
      checkAddress(f.text("url"));
      p.URL = f.text("url");
    }
    if (!f.text("key").empty() || !f.text("user").empty()) {
      p.APIKey = keyFor(p.URL, f);
      p.KeyError.clear();
    }
    check(save(panels));
    return;
  }
  die("unknown panel " + quote(name));
}

void panelRemove(const std::string& name, std::vector<Panel> panels) {
  size_t before = panels.size();
  std::erase_if(panels, [&](const Panel& p) { return p.Name == name; });
  if (panels.size() == before)
    die("unknown panel " + quote(name));
  check(save(panels));
}

// Rewrite the file, every key in its stored form.
void panelEncrypt(std::vector<Panel> panels) {
  check(keysOpen(panels));
  check(save(panels));
}

}  // namespace

void cmdPanel(const CommandLine& line, Report& out) {
  const std::string sub = line.arg(2);
  // The registry is a local file, not a panel: nothing here can be planned.
  if (dryRun() && sub != "list")
    die("panel " + sub + " has no dry run; nothing was changed");
  // Every sub-command but list reads, changes and writes the file: one at a
  // time, or concurrent ones would lose each other's panels.
  RegistryLock lock;
  if (sub != "list")
    check(lock.take());
  // A key that cannot be opened stops only what needs it: list, rm and edit
  // still work, so such a panel can be seen, mended or removed.
  std::vector<Panel> panels = orDie(loadFile());
  if (sub == "add")
    panelAdd(line, std::move(panels));
  else if (sub == "list")
    panelList(std::move(panels), out);
  else if (sub == "edit")
    panelEdit(line, std::move(panels));
  else if (sub == "rm")
    panelRemove(line.arg(3), std::move(panels));
  else if (sub == "encrypt")
    panelEncrypt(std::move(panels));
  else
    die("panel add|list|edit|rm|encrypt");
}

}  // namespace vantorel
