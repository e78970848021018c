/*
 * Turns the process arguments into one command and an exit status. entry parses them, sets the
 * shared output state and calls run, either once or in an endless loop under --watch. run handles
 * a few words itself and looks the rest up in a table; a table command is checked for word count
 * and misuse first, and only then is its handler passed to each, which works on the panels that
 * NAME selects. A Fatal thrown during a run ends in entry as an error line and status 1, while a
 * problem that lets the run finish is carried by the failed flag of the output state.
 */
#include "main/dispatch.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>

#include "core/err.h"
#include "core/output.h"
#include "core/text.h"
#include "main/commands.h"

// The extern declarations in the header give this constant and kUsage external linkage; a const at
// namespace scope would otherwise be local to its source file.
const char* const kVersionLine = "vantorel v1.0.0";

// Ends without a newline, as kVersionLine does, because the places that print either one add it.
const char* const kUsage =
    "vantorel \u2014 manage multiple Dokploy panels\n"
    "\n"
    "Global: --json (machine output)  --watch SECS (repeat)   NAME omitted / \"all\" = every panel\n"
    "\n"
    "panels    panel add NAME URL (--key K | --user E --pass P) | list | edit NAME [--url --key] | rm NAME | encrypt\n"
    "          (env panels: DOKPLOY_<NAME>_URL + DOKPLOY_<NAME>_KEY; VANTOREL_PASSPHRASE encrypts keys at rest)\n"
    "overview  projects [NAME] | status [NAME] [--project P] | servers [NAME] [--check] | containers [NAME] [--stats]\n"
    "          deployments NAME PROJ/SVC | monitor [NAME] | update [NAME] [--check]\n"
    "          alert [NAME] [--cpu 90 --mem 90 --disk 90 --cert-days 14 --no-certs --webhook URL --telegram TOKEN@CHAT]\n"
    "services  svc start|stop|deploy|redeploy NAME PROJ/SVC [--env E --wait]\n"
    "          env NAME PROJ/SVC [set K=V.. | unset K.. | --file F]\n"
    "          deploy NAME --repo URL [--branch main --compose-path ./docker-compose.yml --project P --env production\n"
    "                --name N --set K=V --env-file F --domain H --service S --port N --server ID --ssh-key-id ID\n"
    "                --auto-deploy --no-deploy --wait]   (or --file compose.yml for an inline compose)\n"
    "backups   backup [NAME] [--dest D --keep N --download DIR --to-endpoint --to-bucket --to-access --to-secret --to-prefix]\n"
    "          dbbackup list|create|run|set|rm|files|download|copy NAME ...   (see README)\n"
    "domains   domains [NAME] | domain add NAME PROJ/SVC --host H --port N [--service S --cert letsencrypt|none|custom --resolver R --no-https]\n"
    "          domain rm NAME HOST | domain check NAME [HOST]\n"
    "certs     cert list NAME | cert add NAME CERTNAME --cert F --key F [--domain H --auto-renew] | cert rm NAME ID|NAME\n"
    "traefik   traefik get NAME main|web|middleware | get NAME --path F | set NAME main|... --from FILE | ls NAME | reload NAME\n"
    "people    users [NAME] | member invite|rm|invitations|uninvite NAME ... | apikey list|create|rm NAME ... | orgs [NAME]\n"
    "other     raw NAME METHOD PATH [JSON]\n"
    "\n"
    "Config: ~/.config/vantorel/panels.json";

namespace {

const char* const kMissing = "missing arguments; see usage";

// A command run once per selected panel: the least number of words, the
// message for fewer, the word that names the panels, the handler, and
// optionally a check of the options that stops a misused command line
// before any panel is asked (it returns the message, or nullptr).
struct Command {
  // Counts the command word itself: 3 for deployments means the command, NAME and PROJ/SVC.
  size_t leastWords;
  const char* tooFew;
  // Words count from 1, so this is 2 where NAME follows the command and 3 where an action stands
  // between them, as in "svc start NAME".
  size_t nameWord;
  std::function<Err(const Panel&, const CommandLine&)> handler;
  // Defaults to nullptr so that table rows without such a check can leave it out; run tests for
  // that before calling it.
  const char* (*misuse)(const CommandLine&) = nullptr;
};

// A custom certificate without a resolver makes a secure route without TLS
// settings, which the panel's own page refuses to create.
bool customCertWithoutResolver(const CommandLine& line) {
  return line.options.s("cert") == "custom" && line.options.s("resolver").empty();
}

// Tests add alone, so rm and check pass whatever --cert says.
const char* domainMisuse(const CommandLine& line) {
  if (line.arg(2) == "add" && customCertWithoutResolver(line))
    return "domain add NAME PROJ/SVC --host H --port N --cert custom --resolver R";
  return nullptr;
}

// Without --domain no route is asked for, so --cert is not looked at.
const char* deployMisuse(const CommandLine& line) {
  if (line.options.has("domain") && customCertWithoutResolver(line))
    return "deploy NAME ... --domain H --cert custom --resolver R";
  return nullptr;
}

// The action words of an ACTION command: word 2, then the words after NAME.
Words actionWords(const CommandLine& line) {
  // "domain add prod shop/web" gives {"add", "shop/web"}: NAME, word 3, is left out because the
  // handler already receives its panel.
  Words words = {line.arg(2)};
  for (size_t k = 4; k <= line.words.size(); ++k)
    words.push_back(line.arg(k));
  return words;
}

// The words from word `k` on.
Words wordsFrom(const CommandLine& line, size_t k) {
  // Stays empty when `k` is past the last word: "env prod shop/web" has three words, so
  // wordsFrom(line, 4) hands cmdEnv no action.
  Words words;
  for (; k <= line.words.size(); ++k)
    words.push_back(line.arg(k));
  return words;
}

// The table is built on the first call and lives until the process ends, so the reference that run
// keeps to an entry stays valid. A row must keep the member order of Command.
const std::map<std::string, Command>& commands() {
  using L = const CommandLine&;
  using P = const Panel&;
  static const std::map<std::string, Command> table = {
      {"projects", {1, kMissing, 2, [](P p, L) { return cmdProjects(p); }}},
      {"status", {1, kMissing, 2, [](P p, L l) { return cmdStatus(p, l.options); }}},
      {"servers", {1, kMissing, 2, [](P p, L l) { return cmdServers(p, l.options); }}},
      {"containers", {1, kMissing, 2, [](P p, L l) { return cmdContainers(p, l.options); }}},
      {"deployments", {3, kMissing, 2, [](P p, L l) { return cmdDeployments(p, l.arg(3), l.options); }}},
      {"monitor", {1, kMissing, 2, [](P p, L) { return cmdMonitor(p); }}},
      {"update", {1, kMissing, 2, [](P p, L l) { return cmdUpdate(p, l.options.has("check")); }}},
      {"alert", {1, kMissing, 2, [](P p, L l) { return cmdAlert(p, l.options); }}},
      {"svc",
       {4, "svc start|stop|deploy|redeploy NAME PROJ/SVC", 3,
        [](P p, L l) { return cmdSvc(p, l.arg(2), l.options, l.arg(4)); }}},
      {"env", {3, kMissing, 2, [](P p, L l) { return cmdEnv(p, l.arg(3), l.options, wordsFrom(l, 4)); }}},
      {"deploy", {2, kMissing, 2, [](P p, L l) { return cmdDeploy(p, l.options); }, deployMisuse}},
      {"backup", {1, kMissing, 2, [](P p, L l) { return cmdBackup(p, l.options); }}},
      {"dbbackup",
       {3, "dbbackup ACTION NAME ...", 3, [](P p, L l) { return cmdDBBackup(p, actionWords(l), l.options); }}},
      {"domains", {1, kMissing, 2, [](P p, L) { return cmdDomains(p); }}},
      {"domain",
       {3, "domain add|rm|check NAME ...", 3, [](P p, L l) { return cmdDomain(p, actionWords(l), l.options); },
        domainMisuse}},
      {"cert", {3, "cert list|add|rm NAME ...", 3, [](P p, L l) { return cmdCert(p, actionWords(l), l.options); }}},
      {"traefik",
       {3, "traefik get|set|ls|reload NAME ...", 3,
        [](P p, L l) { return cmdTraefik(p, actionWords(l), l.options); }}},
      {"users", {1, kMissing, 2, [](P p, L) { return cmdUsers(p); }}},
      {"member",
       {3, "member invite|rm|invitations|uninvite NAME ...", 3,
        [](P p, L l) { return cmdMember(p, actionWords(l), l.options); }}},
      {"apikey",
       {3, "apikey list|create|rm NAME ...", 3, [](P p, L l) { return cmdAPIKey(p, actionWords(l), l.options); }}},
      {"orgs", {1, kMissing, 2, [](P p, L) { return cmdOrgs(p); }}},
  };
  return table;
}

// Sleeps in pieces because sleep takes an unsigned while the option is 64-bit: 2500000 becomes two
// pieces of 1000000 and one of 500000. Zero or a negative count returns at once.
void sleepSeconds(int64_t seconds) {
  while (seconds > 0) {
    unsigned chunk = seconds > 1000000 ? 1000000u : static_cast<unsigned>(seconds);
    sleep(chunk);
    seconds -= chunk;
  }
}

}  // namespace

// The words panel, raw and version are taken before the table lookup because they do not run once
// per panel.
void run(const CommandLine& line) {
  const std::string word = line.arg(1);
  if (word == "panel") {
    cmdPanel(line);
    return;
  }
  if (word == "raw") {
    cmdRaw(line);
    return;
  }
  if (word == "version") {
    print(std::string(kVersionLine) + "\n");
    return;
  }
  // An unknown word prints the usage text and returns normally, without setting the failed flag.
  auto it = commands().find(word);
  if (it == commands().end()) {
    print(std::string(kUsage) + "\n");
    return;
  }
  const Command& command = it->second;
  // Both checks come before the fan-out, so a wrong command line is reported once and not per
  // panel. "svc start prod" has three words where four are needed and stops here.
  if (line.words.size() < command.leastWords)
    die(command.tooFew);
  if (command.misuse)
    if (const char* message = command.misuse(line))
      die(message);
  // The lambda holds `command` and `line` by reference, so it must not be kept beyond this call.
  each(line.arg(command.nameWord), [&](const Panel& panel) { return command.handler(panel, line); });
}

int entry(const std::vector<std::string>& args) {
  CommandLine line = parse(args);
  OutputState& state = output();
  // Must be set before the first output, since the output layer is shared by the handlers.
  state.jsonOut = line.options.has("json");
  try {
    if (line.words.empty()) {
      // This test precedes the --watch loop, so a command line without words prints one text and
      // ends even when --watch is given.
      print(std::string(line.options.has("version") ? kVersionLine : kUsage) + "\n");
      return 0;
    }
    if (line.options.has("watch")) {
      for (;;) {
        // Moves the cursor to the top left and clears the screen, so each round replaces the last.
        print("\x1b[H\x1b[2J");
        run(line);
        flush();
        // Stdout is normally fully buffered when it is not a terminal; without this a round could
        // stay unseen during the sleep.
        std::fflush(stdout);
        // Each round starts with a clear flag. The loop has no exit of its own: it ends by an
        // exception or by the end of the process.
        state.failed = false;
        sleepSeconds(line.options.n("watch", 5));
      }
    }
    run(line);
    flush();
  } catch (const Fatal& fatal) {
    // Pushes out what was already printed before the error line, so the two appear in order when
    // both streams share a terminal.
    std::fflush(stdout);
    std::fputs(("error: " + visible(fatal.message) + "\n").c_str(), stderr);
    return 1;
  }
  std::fflush(stdout);
  // A handler may return no error and still ask for status 1 through this flag, as cmdAlert does.
  return state.failed ? 1 : 0;
}
