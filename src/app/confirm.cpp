#include "app/confirm.h"

#include <unistd.h>

#include <cstdio>
#include <set>

#include "panel/registry.h"
#include "util/err.h"
#include "util/text.h"

namespace vantorel {

namespace {

// The words after NAME (word 4 on) of an ACTION command, joined by blanks.
std::string restFrom(const CommandLine& line, size_t k) {
  std::string text;
  for (; k <= line.words.size(); ++k)
    text += (text.empty() ? "" : " ") + line.arg(k);
  return text;
}

std::string withTarget(const std::string& what, const std::string& target) {
  return target.empty() ? what : what + " " + target;
}

// One line from standard input without its line end; "" at its end.
std::string readAnswer() {
  std::string answer;
  for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin))
    answer += static_cast<char>(c);
  return trim(answer);
}

}  // namespace

std::string changeOf(const CommandLine& line) {
  const std::string word = line.arg(1);
  const std::string action = line.arg(2);
  const std::string target = line.arg(4);
  if (word == "svc")
    return withTarget(action, target);
  if (word == "env")
    return line.words.size() > 3 || line.options.has("file") ? "change the variables of " + line.arg(3) : "";
  if (word == "deploy")
    return "deploy " + line.options.or_("name", "the compose stack");
  if (word == "update")
    return line.options.has("check") ? "" : "start the update";
  if (word == "backup")
    return "start a backup";
  if (word == "domain" && (action == "add" || action == "rm"))
    return withTarget(action == "add" ? "add a domain to" : "remove the domain", target);
  if (word == "cert" && (action == "add" || action == "rm"))
    return withTarget(action == "add" ? "upload the certificate" : "remove the certificate", target);
  if (word == "traefik" && action == "set")
    return withTarget("replace the proxy file", target);
  if (word == "traefik" && action == "reload")
    return "reload the proxy";
  if (word == "member" && action != "invitations" && !action.empty())
    return withTarget(action, restFrom(line, 4));
  if (word == "apikey" && (action == "create" || action == "rm"))
    return withTarget(action == "create" ? "create the api key" : "remove the api key", target);
  static const std::set<std::string> backupChanges = {"create", "run", "set", "rm", "copy"};
  if (word == "dbbackup" && backupChanges.count(action))
    return withTarget("dbbackup " + action, target);
  return "";
}

void confirmPanels(const CommandLine& line, const std::string& name) {
  static bool confirmed = false;  // asked once, also under --watch
  if (confirmed || (!name.empty() && name != "all") || line.options.has("yes") || line.options.has("dry-run"))
    return;
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1)
    return;
  const std::string change = changeOf(line);
  if (change.empty())
    return;
  auto [panels, err] = load();
  if (err || panels.size() < 2)
    return;  // the fan-out reports a broken registry; one panel is no surprise
  std::string names;
  for (const Panel& p : panels)
    names += (names.empty() ? "" : ", ") + visible(p.Name);
  std::fflush(stdout);
  std::fputs((visible(change) + " on " + std::to_string(panels.size()) + " panels: " + names + "? [y/N] ").c_str(),
             stderr);
  std::fflush(stderr);
  const std::string answer = lower(readAnswer());
  if (answer != "y" && answer != "yes")
    die("not confirmed; nothing was changed");
  confirmed = true;
}

}  // namespace vantorel
