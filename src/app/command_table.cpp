/*
 * Describes the commands of the program as one table of data: their help texts, options with value
 * rules, actions, effect, and the function that runs each. commandTable builds the list once, on
 * first use, and the lookups return pointers into it that stay valid from then on. From an entry
 * and a parsed line, effectOf, changeWording and nameWordOf work out whether the line changes
 * anything, how to word that change and where the panel's name stands. The misuse functions return
 * an error text, or an empty string for a line they accept. Words of a line count from 1, and word
 * 1 is the command.
 */
#include "app/command_table.h"

#include <algorithm>

#include "app/fan_out.h"
#include "app/log_run.h"
#include "app/usage.h"
#include "commands/backup_steps.h"
#include "commands/commands.h"
#include "panel/project_file.h"
#include "util/text.h"

namespace vantorel {

namespace {

// The tooFew text of commands that have no wording of their own for a line with too few words.
const char* const kMissing = "missing arguments; see usage";
// Serves both as the usage of env and as the answer of envMisuse to an unknown verb, so a change
// here shows in both places.
const char* const kEnvUsage = "env NAME PROJ/SVC [set K=V.. | unset K.. | --file F]";

// A custom certificate without a resolver makes a secure route without TLS
// settings, which the panel's own page refuses to create.
bool customCertWithoutResolver(const CommandLine& line) {
  // An empty resolver counts as none, so "--cert custom" and "--cert custom" with an empty
  // --resolver are both caught. Any other kind of certificate passes, with or without a resolver.
  return line.options.text("cert") == "custom" && line.options.text("resolver").empty();
}

// Word 2 is the action. add is the one action of domain that takes --cert and --resolver, so rm
// and check have nothing to test here.
std::string domainMisuse(const CommandLine& line) {
  if (line.arg(2) == "add" && customCertWithoutResolver(line))
    return "domain add NAME PROJ/SVC --host H --port N --cert custom --resolver R";
  return "";
}

// Without --domain the certificate options have no domain to apply to, so the pair is judged only
// when --domain is given. The usage it returns names the three options that have to come together.
std::string deployMisuse(const CommandLine& line) {
  if (line.options.has("domain") && customCertWithoutResolver(line))
    return "deploy NAME ... --domain H --cert custom --resolver R";
  return "";
}

// env NAME PROJ/SVC set|unset ...: a change needs something to change, and
// every item of set a "=".
std::string envMisuse(const CommandLine& line) {
  // Words 1 to 3 are env, NAME and PROJ/SVC, so the verb is word 4 and its items start at word 5.
  const std::string verb = line.arg(4);
  // No verb is a good line: it shows the variables, or replaces them when --file is given. This
  // must come before the test for unknown verbs, which would refuse the empty word.
  if (verb.empty())
    return "";
  // The verbs are compared as exact text, so "SET" or a forgotten verb, as in "env prod shop/api
  // LOG=debug", gets the usage back instead of being taken as an item.
  if (verb != "set" && verb != "unset")
    return kEnvUsage;
  // "env prod shop/api set" has 4 words and so no item. The answer then reads "env NAME PROJ/SVC
  // set K=V...: nothing to set"; for unset the placeholder is K and the last word unset.
  if (line.words.size() < 5)
    return "env NAME PROJ/SVC " + verb + (verb == "set" ? " K=V..." : " K...") + ": nothing to " + verb;
  // The last word is number words.size(), hence the "<=". In "set LOG=debug PORT" word 5 passes
  // and word 6 is reported. Only the presence of "=" is tested, so "LOG=" passes as a variable
  // with an empty value. Items of unset are keys and are not looked at.
  if (verb == "set")
    for (size_t k = 5; k <= line.words.size(); ++k)
      if (line.arg(k).find('=') == std::string::npos)
        return "env set takes K=V items, got " + quote(line.arg(k));
  return "";
}

// env changes with words after PROJ/SVC or a file; showing reads.
bool envChanges(const CommandLine& line) { return line.words.size() > 3 || line.options.has("file"); }

// volbackup: create needs a volume, set and rm an id; a volume name the
// panel refuses and a switch that is neither true nor false stop the line.
std::string volbackupMisuse(const CommandLine& line) {
  // The tests run from missing options to bad values, and the first that fails gives the answer.
  // list and run have no required option here; an action that is not known passes too, since this
  // function judges only the options.
  const std::string action = line.arg(2);
  // A restore needs both options: the volume says what is overwritten, the file says with what.
  // There is no silent default for the file; the newest one has to be asked for with the word
  // latest.
  if (action == "restore" && (line.options.text("volume").empty() || line.options.text("file").empty()))
    return "volbackup restore NAME PROJ/SVC --volume V --file KEY|latest";
  if (action == "create" && line.options.text("volume").empty())
    return "volbackup create NAME PROJ/SVC --volume V ...";
  // The id is what tells one volume backup of a service from another, and PROJ/SVC alone does not,
  // so set and rm refuse to go on without it. run may leave it out, as its help says.
  if ((action == "set" || action == "rm") && line.options.text("id").empty())
    return "volbackup " + action + " NAME PROJ/SVC --id ID ...";
  // Tested for any action that was given --volume, so a new name in "set" is held to the same rule
  // as one in "create". volumeNameProblem returns the text to show, and an empty text means that
  // the name is accepted.
  if (line.options.has("volume"))
    if (std::string problem = volumeNameProblem(line.options.text("volume")); !problem.empty())
      return problem;
  // Both switches go through the same test although they belong to different actions; an option
  // that is absent is skipped by the has() test below.
  for (const char* name : {"stop-service", "enable"}) {
    const std::string value = line.options.text(name);
    // has() is needed because an absent option reads as empty text, which is neither "true" nor
    // "false" and would otherwise be refused on every line without the switch. The comparison is
    // exact: "--enable yes" or "--enable TRUE" is an error.
    if (line.options.has(name) && value != "true" && value != "false")
      return std::string("--") + name + " must be true or false (got " + quote(value) + ")";
  }
  return "";
}

// The handler of update passes the same has("check") to cmdUpdate. The two tests have to agree, or
// a line that only shows versions would be classed as a change, or the other way round.
bool updateChanges(const CommandLine& line) { return !line.options.has("check"); }

// A restore names its file, and dbbackup's names its service.
std::string dbbackupMisuse(const CommandLine& line) {
  // Word 4 is PROJ/SVC, behind the action and the panel's name. It is tested here because the
  // entry asks for just 3 words, as "dbbackup files prod" needs no service; "dbbackup restore prod
  // --file latest" therefore gets past the word count and is stopped at this line.
  if (line.arg(2) == "restore" && (line.arg(4).empty() || line.options.text("file").empty()))
    return "dbbackup restore NAME PROJ/SVC --file KEY|latest";
  return "";
}

std::string backupMisuse(const CommandLine& line) {
  // Looks at restore alone: in "backup prod" word 2 is a panel's name and the line passes. Leaving
  // --file out does not mean the newest file; that has to be written as latest.
  if (line.arg(2) == "restore" && line.options.text("file").empty())
    return "backup restore NAME --file KEY|latest";
  return "";
}

// raw changes with any method but GET.
bool rawChanges(const CommandLine& line) { return upper(line.arg(3)) != "GET"; }

// The words from word `k` on.
Words wordsFrom(const CommandLine& line, size_t k) {
  // `k` counts from 1. When it lies behind the last word the loop does not run and the result is
  // empty, so callers can ask for optional words without testing the length first.
  Words words;
  for (; k <= line.words.size(); ++k)
    words.push_back(line.arg(k));
  return words;
}

// The action words of an ACTION command: word 2, then the words after NAME.
Words actionWords(const CommandLine& line) {
  // "cert add prod shop" gives {"add", "shop"}: the panel's name at word 3 is dropped because the
  // handler gets the panel as an argument of its own. "cert list prod" gives {"list"}. This holds
  // for commands with the action at word 2 and NAME at word 3, and for no other order.
  Words words = wordsFrom(line, 4);
  words.insert(words.begin(), line.arg(2));
  return words;
}

using L = const CommandLine&;
using P = const Panel&;
using R = Report&;

// The rules of option values.
constexpr ValueRule kCount = {ValueRule::Kind::Number};
// The third member is the lower bound, 0 here, so "deployments ... --limit 0" is accepted by this
// rule.
constexpr ValueRule kCountFromZero = {ValueRule::Kind::Number, "", 0};
constexpr ValueRule kSeconds = {ValueRule::Kind::Number, "seconds"};
// --watch alone repeats every 5 seconds; a time limit is at most a year.
constexpr ValueRule kWatchSeconds = {ValueRule::Kind::Number, "seconds", 1, 0, CauseCase::AsGiven, true};
// The product is 31536000, which fits a 32-bit int. It bounds both --http-timeout and
// --connect-timeout.
constexpr ValueRule kTimeLimit = {ValueRule::Kind::Number, "seconds", 1, 365 * 24 * 3600};
constexpr ValueRule kDays = {ValueRule::Kind::Number, "days"};
// TCP port numbers have 16 bits, and 0 is not a port a service can be reached at, hence 1 to
// 65535. domain and deploy share the rule for --port.
constexpr ValueRule kPortNumber = {ValueRule::Kind::Number, "", 1, 65535};
constexpr ValueRule kCron = {ValueRule::Kind::Cron};
constexpr ValueRule kReadable = {ValueRule::Kind::File};
// Members are given by position, so the unit and both bounds have to be written out to reach the
// CauseCase member. The two file options of deploy use this form; env, cert and traefik use
// kReadable.
constexpr ValueRule kReadableLower = {ValueRule::Kind::File, "", 1, 0, CauseCase::Lower};

// For commands that look up an existing service by PROJ/SVC. deploy, export, diff, copy and
// migrate write their own "env" entry instead, because there the option names an environment to
// find or create, or limits the work to one.
const OptionDoc kEnv = {"env", "E", "the environment that holds the service (default: the one named production)"};
const OptionDoc kWait = {"wait", "", "follow the new deployment until it is done or failed"};
// Shared by containers, cert and traefik. deploy has its own "server" entry, since there the
// option says where the stack is placed.
const OptionDoc kServer = {"server", "ID", "a managed server instead of the panel's own host"};
const OptionDoc kOrg = {"org", "ID", "the organisation (default: the panel's first)"};
// Shared by backup, dbbackup and volbackup, so that a destination is named in the same way in all
// three.
const OptionDoc kDest = {"dest", "D", "the destination, by name or id (default: the panel's first)"};
const OptionDoc kDownload = {"download", "DIR", "download the new file into DIR"};
const OptionDoc kSearch = {"search", "PREFIX", "only files under this prefix of the bucket"};
// The file option of the restore actions: it names an object in the destination's storage, not a
// local file, so it carries no rule that tests for a readable file. The "file" options of env and
// deploy are local files and are described in their own entries.
const OptionDoc kFile = {"file", "KEY|latest",
                         "restore: the file of the destination to restore, or latest: the newest of the backup"};
// Options for copying a backup file to a second storage. backup and dbbackup add them to their
// descriptions, and the dbbackup actions run, download and copy take their names through namesOf,
// so an option added here reaches all of these without further edits.
const std::vector<OptionDoc> kMirror = {
    {"to-endpoint", "URL", "copy the file to this S3-compatible endpoint too (or VANTOREL_TO_ENDPOINT)"},
    {"to-bucket", "B", "the bucket to copy to (or VANTOREL_TO_BUCKET)"},
    {"to-access", "K", "its access key (or VANTOREL_TO_ACCESS)"},
    {"to-secret", "S", "its secret key (or VANTOREL_TO_SECRET, which keeps it off the command line)"},
    {"to-prefix", "P", "a prefix for the copied names"},
    {"to-region", "R", "the signing region"},
};

// The names of `options`.
std::vector<std::string> namesOf(const std::vector<OptionDoc>& options) {
  // Turns descriptions into the list of names that an action takes. Building an action's list this
  // way keeps it in step with the descriptions; a list typed by hand has to be changed whenever an
  // option is renamed.
  std::vector<std::string> names;
  for (const OptionDoc& option : options)
    names.push_back(option.name);
  return names;
}

// Returns `items` followed by `more`, in order and with duplicates kept. `items` is a copy, so the
// shared lists such as kMirror are not touched. A call may pass a braced list first: T is then
// deduced from `more` alone, which is why the second argument has to be a real vector.
template <typename T>
std::vector<T> with(std::vector<T> items, const std::vector<T>& more) {
  items.insert(items.end(), more.begin(), more.end());
  return items;
}

// Each entry is filled in and then copied into the table by push_back, so a member set after that
// call would not reach the table. The order of the entries matters: usageText shows the commands
// of a group in this order, and commandWords lists them in it.
std::vector<Command> buildTable() {
  std::vector<Command> table;
  const Effect reads = Effect::Reads, changes = Effect::Changes, writes = Effect::WritesRegistry;

  // The members are given by position: word, synopsis, description, options, examples, whether the
  // command changes anything, actions. An action is likewise word, synopsis, description, effect,
  // names of its options and, for changes, a wording for fillIn. Several neighbours are plain
  // strings, so two of them swapped would still compile and show up only in the help.
  Command panel{"panel", "panel add|list|edit|rm|encrypt ...",
                "Keeps the registry of panels: a name, the panel's address and its API key, sealed at rest when "
                "VANTOREL_PASSPHRASE is set.",
                {{"key", "K", "the panel's API key; - reads it from standard input (asked for on a terminal)"},
                 {"user", "E", "sign in with this e-mail and have the panel make a key"},
                 {"pass", "P", "the password for --user; - reads it from standard input"},
                 {"url", "URL", "the new address (edit)"}},
                {"vantorel panel add prod https://panel.example.com --key dk_xxx",
                 "vantorel panel add staging https://staging.example.com --user me@example.com --pass '...'",
                 "vantorel panel list"},
                "no: it writes the registry file; add and edit with --user make a key on the panel",
                {{"add", "panel add NAME URL (--key K | --user E --pass P)", "Register a panel.", writes,
                  {"key", "user", "pass"}},
                 {"list", "panel list", "List the panels: NAME, URL and whether the key can be opened.", reads, {}},
                 {"edit", "panel edit NAME [--url URL] [--key K | --user E --pass P]",
                  "Change a panel's address or key.", writes, {"url", "key", "user", "pass"}},
                 {"rm", "panel rm NAME", "Forget a panel.", writes, {}},
                 {"encrypt", "panel encrypt", "Seal every key of the file with VANTOREL_PASSPHRASE.", writes, {}}}};
  panel.usageGroup = "panels";
  // The line break is meant: usageText splits the usage at line breaks and indents the second line
  // under the first.
  panel.usage =
      "panel add NAME URL (--key K | --user E --pass P) | list | edit NAME [--url --key] | rm NAME | encrypt\n"
      "(env panels: DOKPLOY_<NAME>_URL + DOKPLOY_<NAME>_KEY; VANTOREL_PASSPHRASE encrypts keys at rest)";
  // 2 words are enough because "panel list" and "panel encrypt" carry no name. The lines of add,
  // edit and rm have the name at word 3, and the word count alone does not prove that it is there.
  panel.leastWords = 2;
  panel.tooFew = "panel add|list|edit|rm|encrypt";
  panel.nameWord = 3;
  // runOnce gets the whole line and runs a single time. panel works on the registry file, so there
  // is no panel to hand to a handler; add, for one, names a panel that is not registered yet.
  panel.runOnce = [](const OnceRun& r) { cmdPanel(r.line, r.report); };
  table.push_back(panel);

  Command projects{"projects", "projects [NAME]", "Lists the projects of each panel with their environments and services.",
                   {}, {"vantorel projects", "vantorel projects prod --json"}, "no", {}};
  projects.usageGroup = "overview";
  projects.tooFew = kMissing;
  // A handler gets one panel per call, with the line and the report. The line parameter stays
  // unnamed here because projects has no options of its own and no words after NAME.
  projects.handler = [](P p, L, R r) { return cmdProjects(p, r); };
  table.push_back(projects);

  Command status{"status", "status [NAME] [--project P]",
                 "Shows every service of each panel: project, environment, kind, name and state.",
                 {{"project", "P", "only the services of this project"}},
                 {"vantorel status", "vantorel status prod --project shop"}, "no", {}};
  status.usageGroup = "overview";
  status.tooFew = kMissing;
  status.handler = [](P p, L l, R r) { return cmdStatus(p, l.options, r); };
  table.push_back(status);

  Command servers{"servers", "servers [NAME] [--check]", "Lists the managed servers of each panel.",
                  {{"check", "", "have the panel validate each server"}},
                  {"vantorel servers", "vantorel servers prod --check"}, "no", {}};
  servers.usageGroup = "overview";
  servers.tooFew = kMissing;
  servers.handler = [](P p, L l, R r) { return cmdServers(p, l.options, r); };
  table.push_back(servers);

  Command containers{"containers", "containers [NAME] [--server ID] [--stats]",
                     "Lists the docker containers of a panel's host or of one managed server; --stats shows the "
                     "newest resource sample of every service instead.",
                     {kServer, {"stats", "", "the newest processor and memory sample of every service"}},
                     {"vantorel containers prod --server s1", "vantorel containers prod --stats"}, "no", {}};
  containers.usageGroup = "overview";
  containers.usage = "containers [NAME] [--stats]";
  containers.tooFew = kMissing;
  containers.handler = [](P p, L l, R r) { return cmdContainers(p, l.options, r); };
  table.push_back(containers);

  Command deployments{"deployments", "deployments NAME PROJ/SVC [--env E] [--limit N] [--log [ID]]",
                      "Lists the deployments of one service, newest first, or prints the log of one.",
                      {kEnv, {"limit", "N", "show at most N deployments (default 10)", kCountFromZero},
                       {"log", "[ID]", "print the log of deployment ID (default: the newest) until it has ended"}},
                      {"vantorel deployments prod shop/api --limit 5"}, "no", {}};
  deployments.usageGroup = "overview";
  deployments.usage = "deployments NAME PROJ/SVC";
  deployments.usageNewLine = true;
  // The count includes the command word: deployments, NAME and PROJ/SVC. "deployments prod" has 2
  // words and is answered with tooFew.
  deployments.leastWords = 3;
  deployments.tooFew = kMissing;
  // Word 3 is PROJ/SVC because this command has no action word; with an action in front, as in
  // svc, the service is word 4.
  deployments.handler = [](P p, L l, R r) { return cmdDeployments(p, l.arg(3), l.options, r); };
  table.push_back(deployments);

  Command logs{"logs", "logs [NAME] PROJ/SVC [--env E] [--tail N] [--since DURATION] [--search TEXT] [--follow]",
               "Shows the output of a service's containers; --follow keeps reading until Ctrl-C.",
               {kEnv,
                {"tail", "N", "the last N lines (default 100)", {ValueRule::Kind::Number, "", 0, kMostLogTail}},
                {"since", "DURATION", "only lines newer than this, such as 10m (default: all)"},
                {"search", "TEXT", "only lines that hold TEXT"},
                {"follow", "", "keep reading until interrupted"}},
               {"vantorel logs prod shop/api --tail 20", "vantorel logs all shop/api --follow"}, "no", {}};
  logs.leastWords = 3;
  // Tells whether the word in NAME's place is in fact the service: "shop/api" holds a slash and
  // means that NAME was left out, "prod" does not. The test never looks at the registry, so a
  // panel with a slash in its name could not be told from a service here.
  logs.nameLeftOut = [](const std::string& word) { return word.find('/') != std::string::npos; };
  logs.tooFew = kMissing;
  logs.runOnce = runLogs;
  logs.ownDocument = true;
  table.push_back(logs);

  // --wait on start or stop is taken and has nothing to follow.
  const std::vector<std::string> kSvcOptions = {"env", "wait", "timeout", "follow"};
  // Every action carries the wording "ACTION {4}", where word 4 is PROJ/SVC: "svc redeploy prod
  // shop/api" becomes "redeploy shop/api".
  Command svc{"svc", "svc start|stop|deploy|redeploy NAME PROJ/SVC [--env E] [--wait] [--timeout SECS]",
              "Starts, stops, deploys or redeploys one service; --wait follows the new deployment to its end.",
              {kEnv, kWait, {"timeout", "SECS", "how long --wait waits (default 600)", kSeconds},
               {"follow", "", "with --wait, show the new deployment's log meanwhile"}},
              {"vantorel svc redeploy prod shop/api --wait", "vantorel svc stop prod shop/db --env staging"},
              "yes",
              {{"start", "svc start NAME PROJ/SVC [--env E]", "Start the service.", changes, kSvcOptions, "start {4}"},
               {"stop", "svc stop NAME PROJ/SVC [--env E]", "Stop the service.", changes, kSvcOptions, "stop {4}"},
               {"deploy", "svc deploy NAME PROJ/SVC [--env E] [--wait] [--timeout SECS]", "Deploy the service.",
                changes, kSvcOptions, "deploy {4}"},
               {"redeploy", "svc redeploy NAME PROJ/SVC [--env E] [--wait] [--timeout SECS]",
                "Rebuild and deploy the service again.", changes, kSvcOptions,
                "redeploy {4}"}}};
  svc.usageGroup = "services";
  svc.usage = "svc start|stop|deploy|redeploy NAME PROJ/SVC [--env E --wait]";
  svc.leastWords = 4;
  svc.tooFew = "svc start|stop|deploy|redeploy NAME PROJ/SVC";
  svc.nameWord = 3;
  // For "svc stop prod shop/db" cmdSvc gets "stop" from word 2 and "shop/db" from word 4. The
  // words are passed one by one instead of through actionWords, as leastWords of 4 makes sure that
  // both are there.
  svc.handler = [](P p, L l, R r) { return cmdSvc(p, l.arg(2), l.options, l.arg(4), r); };
  table.push_back(svc);

  Command env{"env", "env NAME PROJ/SVC [set K=V... | unset K... | --file F] [--env E]",
              "Shows a service's environment variables, or sets, unsets or replaces them. They are only stored: "
              "redeploy to apply them.",
              {kEnv, {"file", "F", "replace every variable with the lines of F", kReadable}},
              {"vantorel env prod shop/api", "vantorel env prod shop/api set LOG=debug PORT=8080",
               "vantorel env prod shop/web --file ./web.env"},
              "with set, unset or --file; showing changes nothing",
              {}};
  env.usageGroup = "services";
  env.usage = kEnvUsage;
  env.usageNewLine = true;
  env.effect = changes;
  // env has no action list, so its effect hangs on this test: "env prod shop/api" has 3 words and
  // reads, "env prod shop/api set LOG=debug" has 5 and changes, and "env prod shop/web --file
  // ./web.env" has 3 but changes because of --file.
  env.effectWhen = envChanges;
  env.change = "change the variables of {3}";
  env.leastWords = 3;
  env.tooFew = kMissing;
  // From word 4 on, so the verb comes first in the list: {"set", "LOG=debug", "PORT=8080"}. For a
  // line that shows the variables the list is empty.
  env.handler = [](P p, L l, R r) { return cmdEnv(p, l.arg(3), l.options, wordsFrom(l, 4), r); };
  env.misuse = envMisuse;
  table.push_back(env);

  Command deploy{"deploy", "deploy NAME (--repo URL | --file compose.yml) [options]",
                 "Brings a compose stack onto panels in one command: finds or creates the project, environment, "
                 "compose service and domain by name, sets the variables and deploys.",
                 {{"repo", "URL", "the git repository of the stack"},
                  {"branch", "B", "its branch (default main)"},
                  {"compose-path", "PATH", "the compose file in the repository (default ./docker-compose.yml)"},
                  {"file", "F", "an inline compose file instead of a repository", kReadableLower},
                  {"project", "P", "the project (default: the repository's name)"},
                  {"env", "E", "the environment (default production)"},
                  {"name", "N", "the compose service's name (default: the repository's name)"},
                  {"set", "K=V", "a variable, repeatable"},
                  {"env-file", "F", "variables from a file (blank and # lines skipped)", kReadableLower},
                  {"domain", "H", "a domain for the stack"},
                  {"service", "S", "the compose service the domain points to"},
                  {"port", "N", "the port the domain points to", kPortNumber},
                  {"cert", "letsencrypt|none|custom", "the certificate of the domain"},
                  {"resolver", "R", "the certificate resolver for --cert custom"},
                  {"path", "PATH", "the path prefix of the domain (default /)"},
                  {"no-https", "", "the domain on plain HTTP only"},
                  {"server", "ID", "deploy on a managed server"},
                  {"ssh-key-id", "ID", "the SSH key for a private repository"},
                  {"auto-deploy", "", "redeploy on every push"},
                  {"no-deploy", "", "configure only, do not deploy"},
                  kWait,
                  {"timeout", "SECS", "how long --wait waits (default 900)", kSeconds}},
                 {"vantorel deploy all --repo https://git.example.com/org/shop-api.git --domain shop.example.com "
                  "--service web --port 8080 --wait",
                  "vantorel deploy prod --file compose.yml --name shop --project shop --no-deploy"},
                 "yes",
                 {}};
  deploy.usageGroup = "services";
  deploy.usage =
      "deploy NAME --repo URL [--branch main --compose-path ./docker-compose.yml --project P --env production\n"
      "      --name N --set K=V --env-file F --domain H --service S --port N --server ID --ssh-key-id ID\n"
      "      --auto-deploy --no-deploy --wait]   (or --file compose.yml for an inline compose)";
  deploy.usageNewLine = true;
  deploy.effect = changes;
  // With "--name shop" this reads "deploy shop", without the option "deploy the compose stack".
  deploy.change = "deploy {--name|the compose stack}";
  // Only the command and NAME are counted. Everything else comes as options, and neither this
  // count nor deployMisuse tests that --repo or --file is present.
  deploy.leastWords = 2;
  deploy.tooFew = kMissing;
  deploy.handler = [](P p, L l, R r) { return cmdDeploy(p, l.options, r); };
  deploy.misuse = deployMisuse;
  table.push_back(deploy);

  Command exportCmd{"export", "export NAME [PROJ] [--env E] [--out FILE] [--with-secrets]",
                    "Writes one project of a panel as a YAML document: its environments and in each every service "
                    "with what was set on it (source, environment, domains, mounts, ports, redirects, basic auth, "
                    "limits, backups), references by name, keys in a fixed order. Without PROJ it writes the whole "
                    "panel: its backup destinations, registries, SSH keys, certificates, git providers and "
                    "notifications by name, then every project. Secrets are written as !secret "
                    "unless --with-secrets is given.",
                    {{"env", "E", "only this environment (default: all)"},
                     {"out", "FILE", "write the document to FILE (mode 0600) instead of standard output"},
                     {"with-secrets", "", "write secrets in the clear, or sealed when VANTOREL_PASSPHRASE is set"}},
                    {"vantorel export prod shop --out shop.yaml", "vantorel export prod shop --env staging --json",
                     "vantorel export prod --out prod.yaml"},
                    "no",
                    {}};
  exportCmd.usageGroup = "services";
  exportCmd.usage = "export NAME [PROJ] [--env E --out FILE --with-secrets]";
  exportCmd.usageNewLine = true;
  // PROJ is optional, since without it the whole panel is written, so the count stops at NAME.
  exportCmd.leastWords = 2;
  exportCmd.tooFew = "export NAME [PROJ]";
  exportCmd.runOnce = runExport;
  exportCmd.ownDocument = true;
  table.push_back(exportCmd);

  Command diff{"diff", "diff A B [--env E]",
               "Prints the differences between two project documents, per environment, service and member: "
               "services matched by environment, name and kind, lists of records (domains, mounts, ports, "
               "redirects, basic auth, backups) record by record, environment texts key by key. Each side is a "
               "document file (a name of a readable file, or one that holds a \"/\" or ends in .yaml, .yml or "
               ".json), or else NAME:PROJ, a project of a registered panel. A hidden secret (!secret) is never a "
               "difference, and values are shown only where both sides hold them in the clear. Exit status 0 "
               "without differences, 1 with some, 2 on an error.",
               {{"env", "E", "only this environment (default: all)"}},
               {"vantorel diff shop.yaml prod:shop", "vantorel diff prod:shop staging:shop --env production --json"},
               "no",
               {}};
  diff.usageGroup = "services";
  // The words after the command are the two sides. Either may be a document file instead of a
  // panel's project, so the entry sets no nameWord and leaves it to runDiff to read them.
  diff.leastWords = 3;
  diff.tooFew = "diff A B";
  diff.runOnce = runDiff;
  // Status 1 already means that differences were found. Without this setting a script could not
  // tell a failed comparison from one that found something.
  diff.stopStatus = 2;
  table.push_back(diff);

  Command apply{"apply", "apply [NAME] FILE [--project P] [--prune] [--deploy] [--share-volumes] [--dry-run] [--yes]",
                "Makes a project of each panel that NAME selects match a document as export writes it (YAML or "
                "JSON): reads the panel, prints the plan, one line per change and a count, then carries it out "
                "in order: the project, its environments, then services with their domains, mounts, ports, "
                "redirects, basic auth and backups. What the document leaves out stays as the panel has it; a "
                "hidden secret (!secret) keeps the panel's value, and stops the panel before any change where the "
                "panel holds none; a new database without a password gets a generated one, never shown. Services "
                "and environments that the document lacks are removed only with --prune. A volume named after the "
                "service's app name (\"{appName}-data\", a database's data) is the new service's own; a named "
                "volume that another service of the panel mounts already stops the panel before any change, "
                "unless --share-volumes is given. A second apply of the same document says \"no changes\". "
                "Without NAME the document goes to every panel.",
                {{"project", "P", "apply to project P (default: the document's project name)"},
                 {"prune", "", "remove services and environments that the document lacks"},
                 {"deploy", "", "deploy each service created or changed"},
                 {"share-volumes", "", "mount named volumes that other services of the panel mount already"}},
                {"vantorel apply prod shop.yaml --dry-run", "vantorel apply staging shop.yaml --project shop-staging",
                 "vantorel apply shop.yaml --yes"},
                "yes",
                {}};
  apply.usageGroup = "services";
  apply.usage = "apply [NAME] FILE [--project P --prune --deploy]";
  apply.usageNewLine = true;
  apply.effect = changes;
  // Word 3 is FILE in a line that has NAME at word 2: "apply prod shop.yaml" gives "apply
  // shop.yaml". On a line without NAME the file would be word 2, and the wording would shrink to
  // "apply".
  apply.change = "apply {3}";
  apply.leastWords = 3;
  apply.tooFew = "apply NAME FILE";
  // A line may start with the document, so the word in NAME's place is first tested for being one.
  // logs does the same with a test for a slash.
  apply.nameLeftOut = namesDocumentFile;
  apply.runOnce = runApply;
  table.push_back(apply);

  Command copy{"copy",
               "copy SRC:PROJ DST[:PROJ2] [--env E] [--with-secrets] [--prune] [--deploy] [--share-volumes] "
               "[--dry-run]",
               "Copies a project from one panel to another, or to another name on the same panel: the document "
               "that export makes of it, applied to the target as apply does, without a file on disk. Between "
               "versions, what the target does not know is reported and left out. Without --with-secrets the "
               "secrets stay hidden: the target keeps its own values, and a variable it does not hold stops the "
               "copy before any change. Each copy of a database gets a data volume of its own; a named volume "
               "that a service of the target mounts already stops the copy unless --share-volumes is given.",
               {{"env", "E", "only this environment (default: all)"},
                {"with-secrets", "", "copy the secrets' values too"},
                {"prune", "", "remove services and environments that the source lacks"},
                {"deploy", "", "deploy each service created or changed"},
                {"share-volumes", "", "mount named volumes that other services of the target mount already"}},
               {"vantorel copy prod:shop staging --with-secrets --dry-run", "vantorel copy prod:shop prod:shop-test"},
               "yes",
               {}};
  copy.usageGroup = "services";
  copy.usage = "copy SRC:PROJ DST[:PROJ2] [--env E --with-secrets --prune --deploy]";
  copy.effect = changes;
  // The whole words are used, project included: "copy prod:shop staging" gives "copy prod:shop to
  // staging".
  copy.change = "copy {2} to {3}";
  copy.leastWords = 3;
  copy.tooFew = "copy SRC:PROJ DST[:PROJ2]";
  // The target at word 3 is the panel that gets changed; the source at word 2 is only read.
  // Pointing this at word 2 would name the wrong panel as the one being changed.
  copy.nameWord = 3;
  copy.runOnce = runCopy;
  table.push_back(copy);

  // The description's options are its own followed by transferOptions, joined with `with`. There
  // are no actions, so takenNames lets the command take every one of them.
  Command migrate{
      "migrate",
      "migrate SRC[:PROJ] DST[:PROJ2] [--env E] [--no-data] [--via DEST|SRC_DEST:DST_DEST] [--cutover] "
      "[--replace-data] [--restart] [--dry-run] [--yes]",
      "Moves a project (and the destinations, registries, SSH keys and git providers it names), or without "
      "PROJ a whole panel, to another panel with its data: prints the plan (the configuration as apply plans "
      "it, then each database's backup on SRC and restore on DST, each volume's likewise), asks once, then "
      "carries it out step by step. Data goes through the destination the database's backups use (one "
      "without a backup gets a temporary one, removed at the end), or --via; with SRC_DEST:DST_DEST the file "
      "is copied between the two storages. A database or volume DST holds already is replaced only with "
      "--replace-data. --cutover stops SRC's applications and compose stacks before the backups, deploys DST "
      "after the restores, then disables SRC's backups and schedules and stops its databases, and prints "
      "where each domain must point now. Every step is kept in a journal under $XDG_STATE_HOME/vantorel/: "
      "the same command resumes after the last step done; --restart forgets it. Secrets stay in memory.",
      with({{"env", "E", "only this environment of the project (default: all)"},
            {"no-data", "", "move the configuration alone"},
            {"via", "DEST", "carry the data through this destination (SRC_DEST:DST_DEST: copy between two)"},
            {"cutover", "", "stop the source's services, deploy the target, disable the source's backups"},
            {"replace-data", "", "restore over data the target holds already"},
            {"restart", "", "forget the journal of an earlier run and plan afresh"}},
           transferOptions()),
      {"vantorel migrate prod:shop new --dry-run", "vantorel migrate prod:shop new:shop --cutover --yes",
       "vantorel migrate old new --no-data"},
      "yes",
      {}};
  migrate.usageGroup = "services";
  migrate.usage = "migrate SRC[:PROJ] DST[:PROJ2] [--no-data --via D --cutover --restart]";
  migrate.usageNewLine = true;
  migrate.effect = changes;
  // As in copy, words 2 and 3 are source and target: "migrate prod:shop new" gives "migrate
  // prod:shop to new".
  migrate.change = "migrate {2} to {3}";
  migrate.leastWords = 3;
  migrate.tooFew = "migrate SRC[:PROJ] DST[:PROJ2]";
  // As with copy, the target counts as the panel being changed, although --cutover also stops
  // services on the source.
  migrate.nameWord = 3;
  migrate.runOnce = runMigrate;
  table.push_back(migrate);

  Command domains{"domains", "domains [NAME]", "Lists every domain of every service of each panel.", {},
                  {"vantorel domains"}, "no", {}};
  domains.usageGroup = "domains";
  domains.tooFew = kMissing;
  domains.handler = [](P p, L, R r) { return cmdDomains(p, r); };
  table.push_back(domains);

  // The options are described once for the command, and each action lists the names it takes. rm
  // and check list none, so "domain rm prod api.example.com --port 3000" carries an option that
  // takesOption answers with false.
  Command domain{
      "domain", "domain add|rm|check NAME ...", "Adds or removes a service's domain, or checks DNS and the "
      "certificate each domain serves on port 443.",
      {kEnv,
       {"host", "H", "the host name (add)"},
       {"port", "N", "the service's port (add)", kPortNumber},
       {"path", "PATH", "the path prefix (default /)"},
       {"service", "S", "the compose service the domain points to"},
       {"cert", "letsencrypt|none|custom", "the certificate (default letsencrypt)"},
       {"resolver", "R", "the certificate resolver for --cert custom"},
       {"no-https", "", "plain HTTP only"}},
      {"vantorel domain add prod shop/api --host api.example.com --port 3000", "vantorel domain rm prod api.example.com",
       "vantorel domain check prod"},
      "add and rm; check changes nothing",
      {{"add", "domain add NAME PROJ/SVC --host H --port N [--service S --cert letsencrypt|none|custom --resolver R "
               "--no-https]",
        "Add a domain to a service.", changes,
        {"env", "host", "port", "path", "service", "cert", "resolver", "no-https"}, "add a domain to {4}"},
       {"rm", "domain rm NAME HOST", "Remove the domain of that host.", changes, {}, "remove the domain {4}"},
       {"check", "domain check NAME [HOST]",
        "The DNS verdict and the certificate served on port 443 of each domain (5-second limit).", reads, {}}}};
  domain.usageGroup = "domains";
  domain.usage =
      "domain add NAME PROJ/SVC --host H --port N [--service S --cert letsencrypt|none|custom --resolver R "
      "--no-https]\ndomain rm NAME HOST | domain check NAME [HOST]";
  // "domain check NAME" is the shortest good line. add and rm need a fourth word, which this count
  // does not ask for.
  domain.leastWords = 3;
  domain.tooFew = "domain add|rm|check NAME ...";
  domain.nameWord = 3;
  // actionWords leaves the panel's name out: "domain add prod shop/api" arrives as {"add",
  // "shop/api"}, and "domain check prod" as {"check"} with no host.
  domain.handler = [](P p, L l, R r) { return cmdDomain(p, actionWords(l), l.options, r); };
  domain.misuse = domainMisuse;
  table.push_back(domain);

  // Option names have meaning only within a command. "cert" and "key" are readable local files
  // here, while "cert" of domain is a word such as letsencrypt and "key" of panel is the API key
  // itself. That is why they are described here and not shared.
  Command cert{"cert", "cert list|add|rm NAME ...",
               "Lists, uploads or removes the panel's own certificates. add checks chain, key, expiry and "
               "--domain locally before it sends anything.",
               {{"cert", "F", "the certificate chain in PEM (add)", kReadable},
                {"key", "F", "its private key in PEM (add; sent only in the upload)", kReadable},
                {"domain", "H", "a host the certificate must cover"},
                {"auto-renew", "", "mark it for renewal"},
                kOrg,
                kServer},
               {"vantorel cert list prod", "vantorel cert add prod shop --cert fullchain.pem --key privkey.pem",
                "vantorel cert rm prod shop"},
               "add and rm; list changes nothing",
               {{"list", "cert list NAME", "NAME, NAMES, EXPIRES, DAYS, AUTORENEW and ID of each certificate.", reads,
                 {}},
                {"add", "cert add NAME CERTNAME --cert F --key F [--domain H --auto-renew]", "Upload a certificate.",
                 changes, {"cert", "key", "domain", "auto-renew", "org", "server"}, "upload the certificate {4}"},
                {"rm", "cert rm NAME ID|CERTNAME", "Remove a certificate, by id or name.", changes, {},
                 "remove the certificate {4}"}}};
  cert.usageGroup = "certs";
  cert.usage = "cert list NAME | cert add NAME CERTNAME --cert F --key F [--domain H --auto-renew] | cert rm NAME ID|NAME";
  cert.leastWords = 3;
  cert.tooFew = "cert list|add|rm NAME ...";
  cert.nameWord = 3;
  // "cert rm prod shop" arrives as {"rm", "shop"}, where the second word may be an id or a name.
  cert.handler = [](P p, L l, R r) { return cmdCert(p, actionWords(l), l.options, r); };
  table.push_back(cert);

  // set may name its file by word 4 or by --path. With --path alone word 4 is empty, and fillIn
  // drops the blank before it, so the wording reads "replace the proxy file" instead of ending in
  // a blank.
  Command traefik{
      "traefik", "traefik get|set|ls|reload NAME ...",
      "Reads or writes the proxy's configuration files, lists them, or reloads the proxy. set saves the current "
      "file beside you first.",
      {{"path", "F", "a file by its path on the panel"},
       {"from", "FILE", "the new content (set)", kReadable},
       kServer},
      {"vantorel traefik get prod main", "vantorel traefik set prod middleware --from middlewares.yml",
       "vantorel traefik reload prod"},
      "set and reload; get and ls change nothing",
      {{"get", "traefik get NAME main|web|middleware | traefik get NAME --path F [--server ID]", "Print a file.",
        reads, {"path", "server"}},
       {"set", "traefik set NAME main|web|middleware|--path F --from FILE", "Replace a file (backup saved first).",
        changes, {"path", "from", "server"}, "replace the proxy file {4}"},
       {"ls", "traefik ls NAME [--server ID]", "The configuration tree as JSON.", reads, {"server"}},
       {"reload", "traefik reload NAME [--server ID]", "Reload the proxy.", changes, {"server"},
        "reload the proxy"}}};
  traefik.usageGroup = "traefik";
  traefik.usage =
      "traefik get NAME main|web|middleware | get NAME --path F | set NAME main|... --from FILE | ls NAME | "
      "reload NAME";
  traefik.leastWords = 3;
  traefik.tooFew = "traefik get|set|ls|reload NAME ...";
  traefik.nameWord = 3;
  traefik.handler = [](P p, L l, R r) { return cmdTraefik(p, actionWords(l), l.options, r); };
  table.push_back(traefik);

  Command monitor{"monitor", "monitor [NAME]",
                  "Up or down, version, response time and the newest host sample of each panel.", {},
                  {"vantorel monitor"}, "no", {}};
  monitor.usageGroup = "overview";
  monitor.tooFew = kMissing;
  monitor.handler = [](P p, L, R r) { return cmdMonitor(p, r); };
  table.push_back(monitor);

  Command update{"update", "update [NAME] [--check]",
                 "Starts the panel's own update where one is available; --check only shows the running and the "
                 "latest version.",
                 {{"check", "", "only show the versions"}}, {"vantorel update --check", "vantorel update prod"},
                 "yes, unless --check", {}};
  update.usageGroup = "overview";
  update.effect = changes;
  // Makes "update --check" a reading line. Without it the command's own effect would apply and a
  // mere look at the versions would be worded as "start the update".
  update.effectWhen = updateChanges;
  update.change = "start the update";
  update.tooFew = kMissing;
  update.handler = [](P p, L l, R r) { return cmdUpdate(p, l.options.has("check"), r); };
  table.push_back(update);

  Command alert{"alert", "alert [NAME] [--cpu 90 --mem 90 --disk 90 --cert-days 14 --no-certs --webhook URL --telegram TOKEN@CHAT]",
                "Checks each panel (answers, no service in error, certificates, servers, resource use), prints "
                "the findings, sends them to a webhook or Telegram chat and exits 1 when there are any.",
                {{"cpu", "PCT", "processor limit (default 90)"},
                 {"mem", "PCT", "memory limit (default 90)"},
                 {"disk", "PCT", "disk limit (default 90)"},
                 {"cert-days", "N", "a certificate expiring within N days is a finding (default 14)"},
                 {"no-certs", "", "skip the certificate checks"},
                 {"require-metrics", "", "a missing sample is a finding"},
                 {"webhook", "URL", "send the findings here as JSON"},
                 {"telegram", "TOKEN@CHAT", "send the findings to this Telegram chat (CHAT alone with VANTOREL_TELEGRAM_TOKEN)"}},
                {"vantorel alert --cpu 85 --cert-days 21 --webhook https://hooks.example.com/x"},
                "no: it only sends messages to the webhook and chat", {}};
  alert.usageGroup = "overview";
  // alert sets no usage, so its synopsis stands in the usage text. That one is long, hence a line
  // of its own instead of a place behind monitor and update.
  alert.usageNewLine = true;
  alert.tooFew = kMissing;
  alert.handler = [](P p, L l, R r) { return cmdAlert(p, l.options, r); };
  table.push_back(alert);

  // Has a single action, restore, beside its plain form. The options of both are described
  // together, but restore takes only file and dest of them, while the plain form takes the whole
  // list.
  Command backup{"backup", "backup [NAME] [--dest D --keep N --download DIR --to-endpoint URL ...]",
                 "Triggers the panel's own backup to a destination; with --download waits for the new file and "
                 "downloads it, with --to-endpoint copies it to a second bucket. backup restore writes a "
                 "backup file back into the panel.",
                 with(with({kDest, {"keep", "N", "keep the N newest backups (default 5)", kCount}, kDownload, kFile},
                           kMirror),
                      transferOptions()),
                 {"vantorel backup prod", "vantorel backup all --dest s3-eu --download ./backups",
                  "vantorel backup restore prod --file latest"},
                 "yes",
                 {{"restore", "backup restore NAME --file KEY|latest [--dest D] [--yes]",
                   "Restore the panel's own data from a web-server backup file, its log shown as it comes; asks "
                   "first on a terminal, needs --yes without one.",
                   changes, {"file", "dest"}, "restore the web server from {--file|a file}"}}};
  // Lets word 2 be either an action or a panel's name. "restore" at word 2 is read as the action,
  // so NAME then moves to word 3, which nameWordOf accounts for.
  backup.actionOptional = true;
  backup.usageGroup = "backups";
  backup.usage = "backup [NAME] [--dest D --keep N --download DIR --to-endpoint --to-bucket --to-access --to-secret --to-prefix]";
  backup.effect = changes;
  // The wording of the plain form. "backup restore prod --file latest" uses the action's own:
  // "restore the web server from latest".
  backup.change = "start a backup";
  backup.tooFew = kMissing;
  backup.misuse = backupMisuse;
  backup.handler = [](P p, L l, R r) {
    // The same word that findAction matches for this entry. An action added to the list above
    // needs a branch here as well, or its line would start a backup.
    if (l.arg(2) == "restore")
      return restoreWebServerBackup(p, l.options, r);
    return cmdBackup(p, l.options, r);
  };
  table.push_back(backup);

  // The run, download and copy actions build their option lists from kMirror and transferOptions,
  // as the descriptions do, so both sides name the same options. "copy" has no word 4 in its
  // synopsis; its wording then comes out as "dbbackup copy".
  Command dbbackup{
      "dbbackup", "dbbackup list|create|run|set|rm|files|download|copy|restore NAME ...",
      "Keeps the backup configurations of database services, runs them, lists, downloads or copies the "
      "files in their storage, and restores a database from one.",
      with({kEnv, kDest, kSearch, kDownload, kFile,
            {"service", "S", "restore: the service of a compose stack that holds the database"},
            {"type", "KIND", "restore: the database kind of that service (default: its backup's)"},
            {"schedule", "CRON", "when the backup runs (create, set; default 0 2 * * *)", kCron},
            {"keep", "N", "keep the N newest files (default 7)", kCount},
            {"prefix", "P", "the prefix of its files (default: the service's name)"},
            {"database", "DB", "the database to back up or restore (default: the service's own)"},
            {"disabled", "", "create it switched off"},
            {"enable", "true|false", "switch it on or off (set)"},
            {"id", "BACKUPID", "run this configuration of the service"}},
           with(kMirror, transferOptions())),
      {"vantorel dbbackup create prod shop/db --schedule '0 3 * * *' --keep 14",
       "vantorel dbbackup run prod shop/db --download ./backups", "vantorel dbbackup files prod --search shop/",
       "vantorel dbbackup restore prod shop/db --file latest"},
      "create, run, set, rm, copy and restore; list, files and download change nothing on panels",
      {{"list", "dbbackup list NAME [PROJ/SVC]", "The backup configurations of every database service.", reads,
        {"env"}},
       {"create", "dbbackup create NAME PROJ/SVC --schedule CRON [--keep N --dest D --prefix P --database DB --disabled]",
        "Add a backup configuration.", changes,
        {"env", "schedule", "keep", "dest", "prefix", "database", "disabled"}, "dbbackup create {4}"},
       {"run", "dbbackup run NAME PROJ/SVC [--id BACKUPID --download DIR --to-endpoint URL ...]", "Run a backup now.",
        changes, with(with({"env", "id", "download"}, namesOf(kMirror)), namesOf(transferOptions())), "dbbackup run {4}"},
       {"set", "dbbackup set NAME BACKUPID [--schedule CRON --keep N --enable true|false --prefix P --dest D]",
        "Change a backup configuration.", changes, {"schedule", "keep", "enable", "prefix", "dest"},
        "dbbackup set {4}"},
       {"rm", "dbbackup rm NAME BACKUPID", "Remove a backup configuration.", changes, {}, "dbbackup rm {4}"},
       {"files", "dbbackup files NAME [--dest D] [--search PREFIX]", "List the files in the destination.", reads,
        {"dest", "search"}},
       {"download", "dbbackup download NAME --search PREFIX --download DIR [--dest D]",
        "Download the newest file under a prefix.", reads,
        with(with({"search", "download", "dest"}, namesOf(kMirror)), namesOf(transferOptions()))},
       {"copy", "dbbackup copy NAME --search PREFIX --to-endpoint URL --to-bucket B ...",
        "Copy the newest file under a prefix to a second bucket.", changes,
        with(with({"search", "download", "dest"}, namesOf(kMirror)), namesOf(transferOptions())),
        "dbbackup copy {4}"},
       {"restore", "dbbackup restore NAME PROJ/SVC --file KEY|latest [--dest D --database DB --service S --type KIND --yes]",
        "Restore a database from a backup file, its log shown as it comes; asks first on a terminal, needs "
        "--yes without one.",
        changes, {"env", "file", "dest", "database", "service", "type"}, "restore {4} from {--file|a file}"}}};
  dbbackup.usageGroup = "backups";
  dbbackup.usage = "dbbackup list|create|run|set|rm|files|download|copy NAME ...   (see README)";
  dbbackup.usageNewLine = true;
  // files, download and copy need no more than the action and NAME, so 3 words have to do. An
  // action that also needs a service or an id must have it tested elsewhere, as dbbackupMisuse
  // does for restore.
  dbbackup.leastWords = 3;
  dbbackup.tooFew = "dbbackup ACTION NAME ...";
  dbbackup.nameWord = 3;
  dbbackup.misuse = dbbackupMisuse;
  dbbackup.handler = [](P p, L l, R r) { return cmdDBBackup(p, actionWords(l), l.options, r); };
  table.push_back(dbbackup);

  // Wordings here mix options and words. "volbackup set prod shop/api --id v1 --enable false"
  // gives "volbackup set v1 of shop/api", and a restore of api-data from latest gives "restore
  // volume api-data of shop/api from latest".
  Command volbackup{
      "volbackup", "volbackup list|create|run|set|rm|restore NAME PROJ/SVC ...",
      "Keeps the backups of the named volumes of an application or a compose stack: lists them, creates, "
      "changes or removes one, runs one now, or restores a volume from one of its files.",
      {kEnv,
       kDest,
       kFile,
       {"volume", "V", "the volume to back up: a letter or digit, then letters, digits, \".\", \"_\" and \"-\""},
       {"name", "N", "the name of the backup (default: the volume's)"},
       {"service", "S", "the compose service that uses the volume (compose stacks; create)"},
       {"schedule", "CRON", "when the backup runs (create, set; default 0 2 * * *)", kCron},
       {"keep", "N", "keep the N newest files (default 7)", kCount},
       {"prefix", "P", "the prefix of its files in the destination (default: none)"},
       {"stop-service", "true|false", "stop the service while its volume is copied (create: alone means true)"},
       {"disabled", "", "create it switched off"},
       {"enable", "true|false", "switch it on or off (set)"},
       {"id", "ID", "the volume backup (run, set, rm; run needs it when the service has several)"}},
      {"vantorel volbackup list prod shop/api",
       "vantorel volbackup create prod shop/api --volume api-data --dest s3-eu --schedule '0 4 * * *' --keep 14",
       "vantorel volbackup set prod shop/api --id VOLUMEBACKUPID --enable false"},
      "create, run, set and rm; list changes nothing",
      {{"list", "volbackup list NAME PROJ/SVC", "ID, VOLUME, SCHEDULE, DESTINATION, PREFIX, KEEP and ENABLED of "
        "each volume backup of the service.", reads, {"env"}},
       {"create",
        "volbackup create NAME PROJ/SVC --volume V [--schedule CRON --dest D --keep N --prefix P --name N "
        "--service S --stop-service --disabled]",
        "Add a volume backup.", changes,
        {"env", "volume", "schedule", "dest", "keep", "prefix", "name", "service", "stop-service", "disabled"},
        "volbackup create {4}"},
       {"run", "volbackup run NAME PROJ/SVC [--id ID]", "Run a volume backup now and wait for its end.", changes,
        {"env", "id"}, "volbackup run {4}"},
       {"set",
        "volbackup set NAME PROJ/SVC --id ID [--schedule CRON --keep N --prefix P --dest D --volume V "
        "--stop-service true|false --enable true|false]",
        "Change a volume backup.", changes,
        {"env", "id", "schedule", "keep", "prefix", "dest", "volume", "stop-service", "enable"},
        "volbackup set {--id} of {4}"},
       {"rm", "volbackup rm NAME PROJ/SVC --id ID", "Remove a volume backup.", changes, {"env", "id"},
        "volbackup rm {--id} of {4}"},
       {"restore", "volbackup restore NAME PROJ/SVC --volume V --file KEY|latest [--dest D --yes]",
        "Restore a volume from a backup file, the panel's log shown as it comes; asks first on a terminal, needs "
        "--yes without one.",
        changes, {"env", "volume", "file", "dest"}, "restore volume {--volume} of {4} from {--file|a file}"}}};
  volbackup.usageGroup = "backups";
  volbackup.usage = "volbackup list|create|run|set|rm|restore NAME PROJ/SVC ...   (see README)";
  volbackup.usageNewLine = true;
  // Every action, list included, works on one service, so PROJ/SVC is required throughout:
  // volbackup, action, NAME, PROJ/SVC.
  volbackup.leastWords = 4;
  volbackup.tooFew = "volbackup ACTION NAME PROJ/SVC ...";
  volbackup.nameWord = 3;
  volbackup.handler = [](P p, L l, R r) { return cmdVolBackup(p, actionWords(l), l.options, r); };
  volbackup.misuse = volbackupMisuse;
  table.push_back(volbackup);

  Command users{"users", "users [NAME]", "EMAIL, ROLE and ID of the members of each panel.", {}, {"vantorel users"},
                "no", {}};
  users.usageGroup = "people";
  users.tooFew = kMissing;
  users.handler = [](P p, L, R r) { return cmdUsers(p, r); };
  table.push_back(users);

  // The wordings use {4...}, which takes word 4 and whatever follows it, so extra words on the
  // line show up in the announced change instead of being dropped silently.
  Command member{"member", "member invite|rm|invitations|uninvite NAME ...",
                 "Invites people, lists and withdraws invitations, and removes members.",
                 {{"role", "R", "the role of the invited (default member)"}, kOrg},
                 {"vantorel member invite prod ann@example.com --role admin", "vantorel member invitations prod",
                  "vantorel member rm all USER_ID"},
                 "invite, rm and uninvite; invitations changes nothing",
                 {{"invite", "member invite NAME EMAIL [--role R] [--org ID]", "Invite someone.", changes,
                   {"role", "org"}, "invite {4...}"},
                  {"rm", "member rm NAME USER_ID", "Remove a member.", changes, {}, "rm {4...}"},
                  {"invitations", "member invitations NAME", "List the open invitations.", reads, {}},
                  {"uninvite", "member uninvite NAME INVITATION_ID", "Withdraw an invitation.", changes, {},
                   "uninvite {4...}"}}};
  member.usageGroup = "people";
  member.leastWords = 3;
  member.tooFew = "member invite|rm|invitations|uninvite NAME ...";
  member.nameWord = 3;
  member.handler = [](P p, L l, R r) { return cmdMember(p, actionWords(l), l.options, r); };
  table.push_back(member);

  // Each action takes only what it needs: the options are all for create, and list and rm have
  // empty lists, which leaves them the global options.
  Command apikey{"apikey", "apikey list|create|rm NAME ...", "Lists, creates or removes API keys.",
                 {{"days", "N", "the new key expires after N days (default: never)", kDays},
                  {"rate-limit", "N", "allow N key checks a day (default: no limit)", kCount},
                  kOrg},
                 {"vantorel apikey list prod", "vantorel apikey create prod ci --days 30",
                  "vantorel apikey rm prod KEY_ID"},
                 "create and rm; list changes nothing",
                 {{"list", "apikey list NAME", "NAME, ID and EXPIRES of each key (never the key).", reads, {}},
                  {"create", "apikey create NAME KEYNAME [--days N --rate-limit N --org ID]",
                   "Create a key and print it once.", changes, {"days", "rate-limit", "org"}, "create the api key {4}"},
                  {"rm", "apikey rm NAME KEY_ID", "Remove a key.", changes, {}, "remove the api key {4}"}}};
  apikey.usageGroup = "people";
  apikey.leastWords = 3;
  apikey.tooFew = "apikey list|create|rm NAME ...";
  apikey.nameWord = 3;
  apikey.handler = [](P p, L l, R r) { return cmdAPIKey(p, actionWords(l), l.options, r); };
  table.push_back(apikey);

  Command orgs{"orgs", "orgs [NAME]", "The organisations of each panel.", {}, {"vantorel orgs prod"}, "no", {}};
  orgs.usageGroup = "people";
  orgs.tooFew = kMissing;
  orgs.handler = [](P p, L, R r) { return cmdOrgs(p, r); };
  table.push_back(orgs);

  Command raw{"raw", "raw NAME METHOD PATH [JSON]",
              "Calls any API procedure of the first panel NAME selects by hand and prints the answer indented.",
              {},
              {"vantorel raw prod GET project.all",
               "vantorel raw prod POST application.start '{\"applicationId\":\"...\"}'"},
              "when the procedure does", {}};
  raw.usageGroup = "other";
  // The command's effect is Changes and effectWhen takes it back for GET, compared without regard
  // to case. Any other method counts as a change, and so does a line without one, because an empty
  // word is not "GET".
  raw.effect = changes;
  raw.effectWhen = rawChanges;
  // A raw call goes to one panel even if word 2 selects several: the first of them. front() needs
  // at least one element, so pick has to return a list that is not empty or not return at all.
  raw.runOnce = [](const OnceRun& r) { cmdRaw(r.pick(r.line.arg(2)).front(), r.line, r.report); };
  // The panel's answer is the whole output, in JSON mode too.
  raw.ownDocument = true;
  table.push_back(raw);

  Command completion{"completion", "completion bash|zsh|fish",
                     "Prints a script that completes command words, actions, options and panel names in that "
                     "shell. Load it with: source <(vantorel completion bash).",
                     {},
                     {"source <(vantorel completion bash)", "vantorel completion fish > ~/.config/fish/completions/vantorel.fish"},
                     "no",
                     {}};
  // Its runner reads this table, so dispatch gives it (ownRunner).
  table.push_back(completion);

  Command version{"version", "version", "Prints the version.", {}, {"vantorel version"}, "no", {}};
  // Neither panels nor options are needed, so the runner prints through the report and ignores the
  // line. The entry sets no usage group, which keeps it out of the usage text.
  version.runOnce = [](const OnceRun& r) { r.report.print(std::string(kVersionLine) + "\n"); };
  table.push_back(version);

  return table;
}

// The usage groups in the order the usage text shows them.
const char* const kUsageGroups[] = {"panels", "overview", "services", "backups", "domains",
                                    "certs",  "traefik",  "people",   "other"};

const char* const kUsageHead =
    "vantorel \u2014 manage multiple Dokploy panels\n"
    "\n"
    "Global: --json (machine output)  --watch SECS (repeat)   NAME omitted / \"all\" = every panel\n"
    "\n";
const char* const kUsageFoot = "\nConfig: ~/.config/vantorel/panels.json";
// Width of the column that holds the group names. A name must not be longer than this: usageText
// subtracts its length as an unsigned number, which would wrap round and ask for a string of
// enormous length. "overview" and "services", the longest now, have 8 letters and get 2 blanks.
const size_t kUsageColumn = 10;

// `pattern` with {K} replaced by word K of `line`, {K...} by the words from
// K on, and {--NAME|ELSE} by option NAME's value or ELSE; blanks at the end
// left out.
std::string fillIn(const std::string& pattern, const CommandLine& line) {
  // One pass over the pattern copies plain characters and replaces each {...}. Inserted values are
  // not scanned again, so braces in a word or an option value stay as they are.
  std::string text;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const size_t end = pattern.find('}', i);
    // A "{" with no "}" after it is copied like any other character, so a half-open pattern gives
    // odd text but no failure.
    if (pattern[i] != '{' || end == std::string::npos) {
      text += pattern[i];
      continue;
    }
    const std::string inside = pattern.substr(i + 1, end - i - 1);
    // Moves to the closing brace; the loop's own ++i then steps past it.
    i = end;
    if (inside.rfind("--", 0) == 0) {
      const size_t bar = inside.find('|');
      // For "--file|a file" the bar is at 6, so the name is the 4 characters from 2, "file", and
      // the rest is "a file". For "--id" there is no bar: npos - 2 is still far beyond the end,
      // substr stops at the end of the text, and the name is "id" with nothing as the alternative.
      text += line.options.textOr(inside.substr(2, bar - 2), bar == std::string::npos ? "" : inside.substr(bar + 1));
      continue;
    }
    // stoul reads the leading digits and stops at the dots, so "4..." gives 4. It throws when
    // there are no digits, so what stands in braces must start with "--" or a number.
    const size_t from = static_cast<size_t>(std::stoul(inside));
    const bool rest = inside.find("...") != std::string::npos;
    // A plain {K} runs exactly once, even for a word the line does not have, which then adds empty
    // text. {K...} runs to the last word and not at all when K lies behind it. The blank goes
    // before each word but the first: words 4 and 5 give "a b".
    for (size_t k = from; k <= (rest ? line.words.size() : from); ++k)
      text += (k == from ? "" : " ") + line.arg(k);
  }
  // A pattern such as "dbbackup copy {4}" keeps its blank when word 4 is missing; this takes it
  // off.
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

}  // namespace

// Built at the first call, not at program start. buildTable reads kMirror and other constants of
// this unit that are set up while the program starts, so a static object of another unit must not
// call this from its initialiser. The initialisation of a local static is safe with several
// threads, and the table is constant afterwards.
const std::vector<Command>& commandTable() {
  static const std::vector<Command> table = buildTable();
  return table;
}

std::vector<std::string> commandWords() {
  // "help" has no entry in the table and is added by hand, so findCommand("help") returns null
  // although the word is listed here.
  std::vector<std::string> words = {"help"};
  for (const Command& command : commandTable())
    words.push_back(command.word);
  return words;
}

// Matches the whole word with its case; abbreviations are not found. The result points into the
// table and must not be freed. Null means an unknown word, and an empty one gives null too.
const Command* findCommand(const std::string& word) {
  for (const Command& command : commandTable())
    if (word == command.word)
      return &command;
  return nullptr;
}

// The result points into `command`, so it lives as long as that entry does. Null covers both a
// command without actions and a word that is not among them; callers that care have to look at
// command.actions.
const ActionDoc* findAction(const Command& command, const std::string& word) {
  for (const ActionDoc& action : command.actions)
    if (word == action.word)
      return &action;
  return nullptr;
}

const std::vector<OptionDoc>& globalOptions() {
  // Static, so the pointers that findOption returns into this list stay valid. Names carry no
  // dashes. Defaults stand in the rows as numbers rather than in the help texts, so a changed
  // default needs no change of wording.
  static const std::vector<OptionDoc> options = {
      {"json", "", "print one JSON array of records instead of tables"},
      {"watch", "SECS", "run the command again every SECS seconds", kWatchSeconds, 5},
      {"parallel", "N", "serve at most N panels at once", {ValueRule::Kind::Number, "", 1, 4096}, kDefaultParallel,
       "VANTOREL_PARALLEL"},
      {"http-timeout", "SECS", "time limit of one request", kTimeLimit, 60, "VANTOREL_HTTP_TIMEOUT"},
      {"connect-timeout", "SECS", "time limit of a connection set-up", kTimeLimit, 10},
      {"help", "", "show the help of the command and do nothing else (also -h)"},
      {"dry-run", "", "send only the requests that read; print each change as \"would ...\" instead"},
      {"yes", "", "answer yes to the question before changing several panels on a terminal"},
      {"debug", "", "one line per HTTP request on standard error, secrets masked (or VANTOREL_DEBUG=1)"},
      {"version", "", "print the version (without a command)"},
  };
  return options;
}

// Returns a pointer into `options`, so the list has to outlive the result: a temporary vector
// passed here would leave it dangling. `name` is given without its dashes.
const OptionDoc* findOption(const std::vector<OptionDoc>& options, const std::string& name) {
  for (const OptionDoc& option : options)
    if (name == option.name)
      return &option;
  return nullptr;
}

const OptionDoc* findOption(const Command& command, const std::string& name) {
  // The command's own options come first, so an entry that describes a global name itself would
  // win. This searches what the command describes, whatever the action: for domain it finds "port"
  // even on an rm line, where takesOption says no.
  const OptionDoc* own = findOption(command.options, name);
  return own ? own : findOption(globalOptions(), name);
}

std::vector<std::string> takenNames(const Command& command, const ActionDoc* action) {
  // With an action its own list counts, even if it is empty; without one every option of the
  // command does. Names in an action's list are not checked against the descriptions, so a
  // misspelt one would be accepted on the line while findOption finds no description for it.
  std::vector<std::string> names = action ? action->options : namesOf(command.options);
  for (const OptionDoc& option : globalOptions())
    names.push_back(option.name);
  return names;
}

size_t nameWordOf(const Command& command, const CommandLine& line) {
  // "backup prod" keeps nameWord as it is, "backup restore prod" has the name one word later.
  // Commands whose action is required already count it in nameWord, so they must not be shifted
  // here.
  if (command.actionOptional && findAction(command, line.arg(2)))
    return command.nameWord + 1;
  return command.nameWord;
}

bool takesOption(const Command& command, const ActionDoc* action, const std::string& name) {
  // Builds the list of names for each question, which is cheap for lists of this size. Using
  // takenNames keeps the answer in line with any listing of the options made from the same
  // function.
  const std::vector<std::string> names = takenNames(command, action);
  return std::find(names.begin(), names.end(), name) != names.end();
}

Effect effectOf(const Command& command, const CommandLine& line) {
  // For a command with actions the action decides, and effectWhen is not asked. A word that is no
  // known action counts as reading: "cert foo prod" gets no change wording. With an optional
  // action, as in "backup prod", an unmatched word is a panel's name and the command's own effect
  // applies below.
  if (!command.actions.empty()) {
    const ActionDoc* action = findAction(command, line.arg(2));
    if (action || !command.actionOptional)
      return action ? action->effect : Effect::Reads;
  }
  // Reached by commands without actions and by the plain form of backup. effectWhen can only lower
  // the effect to Reads, and a command that sets none keeps its effect as declared.
  if (command.effectWhen && !command.effectWhen(line))
    return Effect::Reads;
  return command.effect;
}

std::string changeWording(const Command& command, const CommandLine& line) {
  // Empty for reading lines and also for those that write the registry, such as "panel add", which
  // is why the actions of panel need no wording.
  if (effectOf(command, line) != Effect::Changes)
    return "";
  const ActionDoc* action = findAction(command, line.arg(2));
  // An action found on the line brings its own wording, and the command's is not a substitute for
  // it. A null wording gives an empty text, so an action declared as a change should come with
  // one.
  const char* pattern = action ? action->change : command.actions.empty() || command.actionOptional ? command.change : nullptr;
  return pattern ? fillIn(pattern, line) : "";
}

std::string usageText() {
  const std::string indent(kUsageColumn, ' ');
  std::string text = kUsageHead;
  // The order of the groups comes from this list and not from the table. A command whose group is
  // not in the list would be missing from the text without any error.
  for (const char* group : kUsageGroups) {
    std::string lines;
    for (const Command& command : commandTable()) {
      // A command without a group is left out. The group is made a std::string so that the
      // characters are compared and not the two pointers.
      if (!command.usageGroup || std::string(command.usageGroup) != group)
        continue;
      // Empty `lines` marks the first command of the group, which gets the name padded to the
      // column: "people" and 4 blanks, then "users [NAME]". Later ones follow after " | ", or on a
      // new indented line if they ask for it; on a first command usageNewLine has no effect.
      if (lines.empty())
        lines = group + std::string(kUsageColumn - std::string(group).size(), ' ');
      else
        lines += command.usageNewLine ? "\n" + indent : " | ";
      // A command without a short usage shows its synopsis. Every line after the first is indented
      // to the column, so a usage of several lines, as deploy has, stays aligned.
      const std::vector<std::string> pieces = splitLines(command.usage ? command.usage : command.synopsis);
      for (size_t i = 0; i < pieces.size(); ++i)
        lines += (i ? "\n" + indent : "") + pieces[i];
    }
    // Ends the group's last line. A group that no command belongs to would leave an empty line
    // here.
    text += lines + "\n";
  }
  return text + kUsageFoot;
}

}  // namespace vantorel
