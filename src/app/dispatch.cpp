#include "app/dispatch.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include "app/confirm.h"
#include "app/fan_out.h"
#include "app/output.h"
#include "app/run_modes.h"
#include "app/usage.h"
#include "commands/commands.h"
#include "http/client.h"
#include "util/env.h"
#include "util/err.h"
#include "util/text.h"

namespace vantorel {

namespace {

const char* const kMissing = "missing arguments; see usage";

// A command run once per selected panel: the least number of words, the
// message for fewer, the word that names the panels, the handler, and
// optionally a check of the options that stops a misused command line
// before any panel is asked (it returns the message, or nullptr).
struct Command {
  size_t leastWords;
  const char* tooFew;
  size_t nameWord;
  std::function<Err(const Panel&, const CommandLine&, Report&)> handler;
  const char* (*misuse)(const CommandLine&) = nullptr;
};

// A custom certificate without a resolver makes a secure route without TLS
// settings, which the panel's own page refuses to create.
bool customCertWithoutResolver(const CommandLine& line) {
  return line.options.s("cert") == "custom" && line.options.s("resolver").empty();
}

const char* domainMisuse(const CommandLine& line) {
  if (line.arg(2) == "add" && customCertWithoutResolver(line))
    return "domain add NAME PROJ/SVC --host H --port N --cert custom --resolver R";
  return nullptr;
}

const char* deployMisuse(const CommandLine& line) {
  if (line.options.has("domain") && customCertWithoutResolver(line))
    return "deploy NAME ... --domain H --cert custom --resolver R";
  return nullptr;
}

// The action words of an ACTION command: word 2, then the words after NAME.
Words actionWords(const CommandLine& line) {
  Words words = {line.arg(2)};
  for (size_t k = 4; k <= line.words.size(); ++k)
    words.push_back(line.arg(k));
  return words;
}

// The words from word `k` on.
Words wordsFrom(const CommandLine& line, size_t k) {
  Words words;
  for (; k <= line.words.size(); ++k)
    words.push_back(line.arg(k));
  return words;
}

const std::map<std::string, Command>& commands() {
  using L = const CommandLine&;
  using P = const Panel&;
  using R = Report&;
  static const std::map<std::string, Command> table = {
      {"projects", {1, kMissing, 2, [](P p, L, R r) { return cmdProjects(p, r); }}},
      {"status", {1, kMissing, 2, [](P p, L l, R r) { return cmdStatus(p, l.options, r); }}},
      {"servers", {1, kMissing, 2, [](P p, L l, R r) { return cmdServers(p, l.options, r); }}},
      {"containers", {1, kMissing, 2, [](P p, L l, R r) { return cmdContainers(p, l.options, r); }}},
      {"deployments", {3, kMissing, 2, [](P p, L l, R r) { return cmdDeployments(p, l.arg(3), l.options, r); }}},
      {"monitor", {1, kMissing, 2, [](P p, L, R r) { return cmdMonitor(p, r); }}},
      {"update", {1, kMissing, 2, [](P p, L l, R r) { return cmdUpdate(p, l.options.has("check"), r); }}},
      {"alert", {1, kMissing, 2, [](P p, L l, R r) { return cmdAlert(p, l.options, r); }}},
      {"svc",
       {4, "svc start|stop|deploy|redeploy NAME PROJ/SVC", 3,
        [](P p, L l, R r) { return cmdSvc(p, l.arg(2), l.options, l.arg(4), r); }}},
      {"env", {3, kMissing, 2, [](P p, L l, R r) { return cmdEnv(p, l.arg(3), l.options, wordsFrom(l, 4), r); }}},
      {"deploy", {2, kMissing, 2, [](P p, L l, R r) { return cmdDeploy(p, l.options, r); }, deployMisuse}},
      {"backup", {1, kMissing, 2, [](P p, L l, R r) { return cmdBackup(p, l.options, r); }}},
      {"dbbackup",
       {3, "dbbackup ACTION NAME ...", 3, [](P p, L l, R r) { return cmdDBBackup(p, actionWords(l), l.options, r); }}},
      {"domains", {1, kMissing, 2, [](P p, L, R r) { return cmdDomains(p, r); }}},
      {"domain",
       {3, "domain add|rm|check NAME ...", 3, [](P p, L l, R r) { return cmdDomain(p, actionWords(l), l.options, r); },
        domainMisuse}},
      {"cert", {3, "cert list|add|rm NAME ...", 3, [](P p, L l, R r) { return cmdCert(p, actionWords(l), l.options, r); }}},
      {"traefik",
       {3, "traefik get|set|ls|reload NAME ...", 3,
        [](P p, L l, R r) { return cmdTraefik(p, actionWords(l), l.options, r); }}},
      {"users", {1, kMissing, 2, [](P p, L, R r) { return cmdUsers(p, r); }}},
      {"member",
       {3, "member invite|rm|invitations|uninvite NAME ...", 3,
        [](P p, L l, R r) { return cmdMember(p, actionWords(l), l.options, r); }}},
      {"apikey",
       {3, "apikey list|create|rm NAME ...", 3, [](P p, L l, R r) { return cmdAPIKey(p, actionWords(l), l.options, r); }}},
      {"orgs", {1, kMissing, 2, [](P p, L, R r) { return cmdOrgs(p, r); }}},
  };
  return table;
}

// A whole number of at least 1 from option `name`, `fallback` when the
// option is absent; stops the process when it is given otherwise.
int64_t positiveOption(const F& f, const std::string& name, int64_t fallback) {
  if (!f.has(name))
    return fallback;
  int64_t value = f.n(name, 0);
  if (value < 1)
    die("--" + name + " needs a whole number of at least 1");
  return value;
}

// How many panels are served at once: --parallel, else VANTOREL_PARALLEL,
// else 32.
int parallelism(const F& f) {
  const int64_t fromEnv = envNumber("VANTOREL_PARALLEL", kDefaultParallel, 1);
  return static_cast<int>(std::min<int64_t>(positiveOption(f, "parallel", fromEnv), 4096));
}

// --http-timeout and --connect-timeout, for every request of this run.
void applyTimeLimits(const F& f) {
  setRequestTimeout(static_cast<long>(std::min<int64_t>(positiveOption(f, "http-timeout", 0), 1 << 30)));
  setConnectTimeout(static_cast<long>(std::min<int64_t>(positiveOption(f, "connect-timeout", 0), 1 << 30)));
}

void sleepSeconds(int64_t seconds) {
  while (seconds > 0) {
    unsigned chunk = seconds > 1000000 ? 1000000u : static_cast<unsigned>(seconds);
    sleep(chunk);
    seconds -= chunk;
  }
}

}  // namespace

void run(const CommandLine& line) {
  const std::string word = line.arg(1);
  applyTimeLimits(line.options);
  if (word == "panel") {
    Report report = reportFor("");
    cmdPanel(line, report);
    collect(report);
    return;
  }
  if (word == "raw") {
    Panel panel = pick(line.arg(2)).front();
    Report report = reportFor("");
    cmdRaw(panel, line, report);
    collect(report);
    return;
  }
  if (word == "version") {
    print(std::string(kVersionLine) + "\n");
    return;
  }
  auto it = commands().find(word);
  if (it == commands().end()) {
    print(std::string(kUsage) + "\n");
    return;
  }
  const Command& command = it->second;
  if (line.words.size() < command.leastWords)
    die(command.tooFew);
  if (command.misuse)
    if (const char* message = command.misuse(line))
      die(message);
  confirmPanels(line, line.arg(command.nameWord));
  each(
      line.arg(command.nameWord),
      [&](const Panel& panel, Report& report) { return command.handler(panel, line, report); },
      parallelism(line.options));
}

int entry(const std::vector<std::string>& args) {
  CommandLine line = parse(args);
  OutputState& state = output();
  state.jsonOut = line.options.has("json");
  applyRunModes(line.options);
  try {
    if (line.words.empty()) {
      print(std::string(line.options.has("version") ? kVersionLine : kUsage) + "\n");
      return 0;
    }
    if (line.options.has("watch")) {
      for (;;) {
        print("\x1b[H\x1b[2J");
        run(line);
        flush();
        std::fflush(stdout);
        state.failed = false;
        sleepSeconds(line.options.n("watch", 5));
      }
    }
    run(line);
    flush();
  } catch (const Fatal& fatal) {
    std::fflush(stdout);
    std::fputs(("error: " + visible(fatal.message) + "\n").c_str(), stderr);
    return 1;
  }
  std::fflush(stdout);
  return state.failed ? 1 : 0;
}

}  // namespace vantorel
