// The command table as the one source of the command line: every option is
// taken by exactly the commands and actions that list it, and a command
// line that changes panels stops on any misuse before the first request.
#include <gtest/gtest.h>

#include <set>

#include "app/command_table.h"
#include "app/line_check.h"
#include "support/catalogue_fixture.h"

namespace {

using namespace vantorel;
using fake::RunResult;

// Every option name the table knows, global ones included.
std::set<std::string> everyOptionName() {
  // A set, because several commands share option names such as `env`; each name is then tried once
  // per command or action.
  std::set<std::string> names;
  for (const Command& command : commandTable())
    for (const OptionDoc& option : command.options)
      names.insert(option.name);
  for (const OptionDoc& option : globalOptions())
    names.insert(option.name);
  return names;
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool isGlobal(const std::string& name) {
  for (const OptionDoc& option : globalOptions())
    if (name == option.name)
      return true;
  return false;
}

// A command line of `command` (and `action`) that changes panels when the
// command can: a panel, a service and what a change needs.
CommandLine changingLine(const Command& command, const ActionDoc* action) {
  // The words are laid out so that effectOf sees a change wherever the command or action can make
  // one. The caller adds the option under test afterwards.
  CommandLine line;
  line.words = {command.word};
  if (action)
    line.words.push_back(action->word);
  const std::string word = command.word;
  // raw and env need words of their own: raw changes something depending on the method, so it gets
  // POST, and env without `set` or `unset` would just read. The rest get a panel, a service and
  // one spare word.
  if (word == "raw")
    line.words.insert(line.words.end(), {"prod", "POST", "x.y"});
  else if (word == "env")
    line.words.insert(line.words.end(), {"prod", "shop/api", "set", "A=1"});
  else
    line.words.insert(line.words.end(), {"prod", "shop/api", "more"});
  return line;
}

// Tries each option name of the table against each command or action, and compares takesOption and
// checkLine with what the table lists. A new option or command is covered as soon as it is in the
// table.
TEST(CommandTable, EveryOptionIsTakenByExactlyTheCommandsAndActionsThatListIt) {
  const std::set<std::string> names = everyOptionName();
  for (const Command& command : commandTable()) {
    std::vector<const ActionDoc*> actions;
    for (const ActionDoc& action : command.actions)
      actions.push_back(&action);
    // A command without actions is tested once, with nullptr standing for no action. A command
    // that has actions is tested through them alone, even when its action is optional.
    if (actions.empty())
      actions.push_back(nullptr);
    for (const ActionDoc* action : actions) {
      const std::string who = std::string(command.word) + (action ? std::string(" ") + action->word : "");
      for (const std::string& name : names) {
        // Global options are taken everywhere. Beyond those, an action is judged by its own list
        // and not by the wider list of its command, so an option of svc that `svc stop` doesn't
        // list must be refused there.
        bool expected = isGlobal(name);
        if (action)
          expected = expected || listed(action->options, name);
        else
          for (const OptionDoc& option : command.options)
            expected = expected || name == option.name;
        EXPECT_EQ(takesOption(command, action, name), expected) << who << " --" << name;

        CommandLine line = changingLine(command, action);
        // The same value for all names, which some options won't accept: `1` is no cron expression
        // for --schedule. That is why the check below looks for one particular message and not
        // just for any stop.
        line.options.add(name, "1");
        const std::string refused = who + " takes no option --" + name;
        const LineCheck check = checkLine(line, command);
        // Compared as a prefix, since a suggestion such as `(did you mean --env?)` may follow. A
        // stop for another reason, like a bad value, doesn't count as a refusal.
        const bool stopped = check.stop.rfind(refused, 0) == 0;
        // Worked out after the option was added, because an option can change the effect: `update`
        // changes panels, but `update --check` just reads. Lines that read are expected not to be
        // refused, even for an option they don't take.
        const bool strict = effectOf(command, line) != Effect::Reads;
        EXPECT_EQ(stopped, strict && !expected) << who << " --" << name << ": " << check.stop;
      }
    }
  }
}

// Checks the two levels of the table against each other: what an action lists must be described by
// its command, and what the command describes must be used by some action.
TEST(CommandTable, ActionsTakeOnlyOptionsOfTheirCommand) {
  for (const Command& command : commandTable()) {
    std::set<std::string> used;
    for (const ActionDoc& action : command.actions)
      for (const std::string& name : action.options) {
        bool known = false;
        for (const OptionDoc& option : command.options)
          known = known || name == option.name;
        EXPECT_TRUE(known) << command.word << " " << action.word << " --" << name;
        used.insert(name);
      }
    // A command that also runs without an action takes its options itself.
    if (command.actions.empty() || command.actionOptional)
      continue;
    // The other direction: an option described by the command but listed by no action would show
    // in its help and yet be refused on each action.
    for (const OptionDoc& option : command.options)
      EXPECT_TRUE(used.count(option.name)) << command.word << " --" << option.name << " is taken by no action";
  }
}

TEST(CommandTable, ChangesAsTheQuestionWordsThem) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> options;
    std::string change;
  };
  // `all` stands where the panel name goes and never appears in the wording, which names just the
  // target. Lines that read give an empty text, and so do `raw` with POST and `panel rm`.
  // `dbbackup copy` is worded by its own two words.
  const std::vector<Case> cases = {
      {{"svc", "stop", "all", "shop/api"}, {}, "stop shop/api"},
      {{"env", "all", "shop/api"}, {}, ""},
      {{"env", "all", "shop/api", "set", "A=1"}, {}, "change the variables of shop/api"},
      {{"env", "all", "shop/api"}, {{"file", "x"}}, "change the variables of shop/api"},
      {{"deploy", "all"}, {}, "deploy the compose stack"},
      {{"deploy", "all"}, {{"name", "shop"}}, "deploy shop"},
      {{"update"}, {}, "start the update"},
      {{"update"}, {{"check", "true"}}, ""},
      {{"backup"}, {}, "start a backup"},
      {{"domain", "add", "all", "shop/api"}, {}, "add a domain to shop/api"},
      {{"domain", "check", "all"}, {}, ""},
      {{"traefik", "reload", "all"}, {}, "reload the proxy"},
      {{"traefik", "set", "all"}, {}, "replace the proxy file"},
      {{"member", "invite", "all", "a@b", "c@d"}, {}, "invite a@b c@d"},
      {{"member", "invitations", "all"}, {}, ""},
      {{"apikey", "create", "all", "ci"}, {}, "create the api key ci"},
      {{"dbbackup", "copy", "all"}, {}, "dbbackup copy"},
      {{"dbbackup", "files", "all"}, {}, ""},
      {{"raw", "all", "POST", "x.y"}, {}, ""},
      {{"panel", "rm", "x"}, {}, ""},
  };
  for (const auto& c : cases) {
    CommandLine line;
    line.words = c.words;
    for (const auto& [name, value] : c.options)
      line.options.add(name, value);
    // findCommand is dereferenced unchecked, so the first word of each case must be a command of
    // the table.
    EXPECT_EQ(changeWording(*findCommand(c.words[0]), line), c.change) << ::testing::PrintToString(c.words);
  }
}

// The effect decides how strictly a line is checked, and it depends on more than the command word:
// on the action, on words further along the line and on options.
TEST(CommandTable, EffectOfACommandLine) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> flags;
    Effect effect;
  };
  // `raw` takes its method in any case, as `get` shows. A misspelled action like `stpo` counts as
  // reading here; the line is stopped all the same, by the unknown action check tested further
  // down.
  const std::vector<Case> cases = {
      {{"svc", "stop", "prod", "a/b"}, {}, Effect::Changes},
      {{"env", "prod", "a/b"}, {}, Effect::Reads},
      {{"env", "prod", "a/b", "unset", "A"}, {}, Effect::Changes},
      {{"update", "prod"}, {"check"}, Effect::Reads},
      {{"update", "prod"}, {}, Effect::Changes},
      {{"raw", "prod", "get", "x"}, {}, Effect::Reads},
      {{"raw", "prod", "DELETE", "x"}, {}, Effect::Changes},
      {{"panel", "add", "x"}, {}, Effect::WritesRegistry},
      {{"panel", "list"}, {}, Effect::Reads},
      {{"cert", "list", "prod"}, {}, Effect::Reads},
      {{"svc", "stpo", "prod"}, {}, Effect::Reads},
      {{"status"}, {}, Effect::Reads},
  };
  for (const auto& c : cases) {
    CommandLine line;
    line.words = c.words;
    // A flag without a value is stored as "true", the same form the wording test uses for --check.
    for (const std::string& flag : c.flags)
      line.options.add(flag, "true");
    EXPECT_EQ(effectOf(*findCommand(c.words[0]), line), c.effect) << ::testing::PrintToString(c.words);
  }
}

// A panel "prod" with the shared catalogue, answering every change, and a
// local file `present.txt` for the file options.
struct Stage : fake::PanelFixture {
  // The registry text before the run, for comparing after it.
  std::string registry;
  // The base class brings the panel and the sandbox. The registry is read last, once the stage is
  // complete, so any later difference comes from the run under test.
  Stage() {
    panel.seedProjects(services_test::catalogue());
    box.writeFile("present.txt", "A=1\n");
    registry = box.readRegistry();
  }
};

// `err` is the message without the leading "error: " and the final newline, which the check adds.
// The status is 1 unless a case says otherwise, as those of diff do.
struct StopCase {
  std::vector<std::string> args;
  std::string err;
  int status = 1;
};

// Runs each line and expects the one error message, no output, the given status, no request and an
// unchanged registry. Used for lines that change and lines that read alike.
void expectStoppedBeforeAnything(const std::vector<StopCase>& cases) {
  for (const auto& c : cases) {
    // A new stage for each case, so a request or a registry change is blamed on the line that made
    // it and can't spill over into the next.
    Stage s;
    RunResult r = s.box.run(c.args);
    const std::string label = ::testing::PrintToString(c.args);
    // Compared whole, so a second message or an extra hint beside the error fails as well.
    EXPECT_EQ(r.err, "error: " + c.err + "\n") << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_TRUE(s.panel.requests().empty()) << label;
    EXPECT_EQ(s.box.readRegistry(), s.registry) << label;
  }
}

TEST(ChangingLines, AnOptionNotTakenStopsBeforeAnyRequest) {
  // Besides typos, the cases cover short options, one dash where two are needed (`-yes` is read as
  // a single name), and options that exist elsewhere but not for this action, such as --env for
  // `domain rm`. Those last ones get no suggestion. Options may stand before or after the panel
  // name.
  expectStoppedBeforeAnything({
      {{"svc", "stop", "prod", "shop/db", "--evn", "staging"}, "svc stop takes no option --evn (did you mean --env?)"},
      {{"svc", "stop", "prod", "shop/db", "--dryrun"}, "svc stop takes no option --dryrun (did you mean --dry-run?)"},
      {{"svc", "stop", "prod", "shop/db", "--yse"}, "svc stop takes no option --yse (did you mean --yes?)"},
      {{"svc", "stop", "prod", "shop/db", "-y"}, "svc stop takes no option -y (did you mean --yes?)"},
      {{"svc", "stop", "prod", "shop/db", "-n"}, "svc stop takes no option -n"},
      {{"svc", "stop", "-yes", "prod", "shop/db"}, "svc stop takes no option -yes (did you mean --yes?)"},
      {{"svc", "stop", "prod", "shop/db", "--log"}, "svc stop takes no option --log"},
      {{"svc", "redeploy", "prod", "shop/api", "--wait", "--timout", "9"},
       "svc redeploy takes no option --timout (did you mean --timeout?)"},
      {{"env", "prod", "shop/api", "set", "A=1", "--fiel", "x"}, "env takes no option --fiel (did you mean --file?)"},
      {{"env", "prod", "shop/api", "unset", "A", "-e", "staging"}, "env takes no option -e (did you mean --env?)"},
      {{"deploy", "prod", "--repo", "https://g/x.git", "--dryrun"},
       "deploy takes no option --dryrun (did you mean --dry-run?)"},
      {{"update", "prod", "--chek"}, "update takes no option --chek (did you mean --check?)"},
      {{"backup", "prod", "--kep", "3"}, "backup takes no option --kep (did you mean --keep?)"},
      {{"domain", "add", "prod", "shop/api", "--host", "h", "--port", "80", "--prot", "8"},
       "domain add takes no option --prot (did you mean --port?)"},
      {{"domain", "rm", "prod", "h.example.com", "--env", "staging"}, "domain rm takes no option --env"},
      {{"cert", "rm", "prod", "c", "--org", "o"}, "cert rm takes no option --org"},
      {{"traefik", "reload", "prod", "--sever", "s1"}, "traefik reload takes no option --sever (did you mean --server?)"},
      {{"dbbackup", "rm", "prod", "b1", "--keep", "3"}, "dbbackup rm takes no option --keep"},
      {{"dbbackup", "run", "prod", "shop/db", "--to-bukcet", "b"},
       "dbbackup run takes no option --to-bukcet (did you mean --to-bucket?)"},
      {{"member", "invite", "prod", "a@b.c", "--rol", "admin"}, "member invite takes no option --rol (did you mean --role?)"},
      {{"apikey", "create", "prod", "ci", "--day", "3"}, "apikey create takes no option --day (did you mean --days?)"},
      {{"apikey", "rm", "prod", "k1", "--days", "3"}, "apikey rm takes no option --days"},
      {{"raw", "prod", "POST", "application.stop", "--data", "{}"}, "raw takes no option --data"},
      {{"panel", "add", "p2", "http://127.0.0.1:1", "--kye", "k"}, "panel add takes no option --kye (did you mean --key?)"},
      {{"panel", "rm", "prod", "-f"}, "panel rm takes no option -f"},
  });
}

TEST(ChangingLines, BadValuesStopBeforeAnyRequest) {
  // The whole value has to fit, so `1.5`, `8.0` and `10m` are refused although they start with a
  // digit, and so is an empty value. `-5` is taken as the value of --days, not as another option.
  // The cron cases have four, seven and two fields, around the allowed five or six.
  expectStoppedBeforeAnything({
      {{"apikey", "create", "prod", "ci", "--days", "x"}, "--days must be a whole number of days, 1 or more (got \"x\")"},
      {{"apikey", "create", "prod", "ci", "--days", "0"}, "--days must be a whole number of days, 1 or more (got \"0\")"},
      {{"apikey", "create", "prod", "ci", "--days", "-5"}, "--days must be a whole number of days, 1 or more (got \"-5\")"},
      {{"apikey", "create", "prod", "ci", "--days", "1.5"},
       "--days must be a whole number of days, 1 or more (got \"1.5\")"},
      {{"apikey", "create", "prod", "ci", "--rate-limit", "0"},
       "--rate-limit must be a whole number, 1 or more (got \"0\")"},
      {{"domain", "add", "prod", "shop/api", "--host", "h", "--port", "8.0"},
       "--port must be a whole number from 1 to 65535 (got \"8.0\")"},
      {{"domain", "add", "prod", "shop/api", "--host", "h", "--port", ""},
       "--port must be a whole number from 1 to 65535 (got \"\")"},
      {{"domain", "add", "prod", "shop/api", "--host", "h", "--port", "-1"},
       "--port must be a whole number from 1 to 65535 (got \"-1\")"},
      {{"apikey", "create", "prod", "ci", "--rate-limit", "abc"},
       "--rate-limit must be a whole number, 1 or more (got \"abc\")"},
      {{"domain", "add", "prod", "shop/api", "--host", "h", "--port", "99999"},
       "--port must be a whole number from 1 to 65535 (got \"99999\")"},
      {{"domain", "add", "prod", "shop/api", "--host", "h", "--port", "0"},
       "--port must be a whole number from 1 to 65535 (got \"0\")"},
      {{"deploy", "prod", "--repo", "https://g/x.git", "--domain", "h", "--service", "web", "--port", "http"},
       "--port must be a whole number from 1 to 65535 (got \"http\")"},
      {{"svc", "deploy", "prod", "shop/api", "--wait", "--timeout", "0"},
       "--timeout must be a whole number of seconds, 1 or more (got \"0\")"},
      {{"deploy", "prod", "--repo", "https://g/x.git", "--wait", "--timeout", "10m"},
       "--timeout must be a whole number of seconds, 1 or more (got \"10m\")"},
      {{"backup", "prod", "--keep", "-1"}, "--keep must be a whole number, 1 or more (got \"-1\")"},
      {{"dbbackup", "create", "prod", "shop/db", "--keep", "three"},
       "--keep must be a whole number, 1 or more (got \"three\")"},
      {{"dbbackup", "create", "prod", "shop/db", "--schedule", "0 3 * *"},
       "--schedule must be a cron expression of five or six fields (got \"0 3 * *\")"},
      {{"dbbackup", "set", "prod", "b1", "--schedule", "0 3 * * * * *"},
       "--schedule must be a cron expression of five or six fields (got \"0 3 * * * * *\")"},
      {{"dbbackup", "set", "prod", "b1", "--schedule", "daily; rm"},
       "--schedule must be a cron expression of five or six fields (got \"daily; rm\")"},
      {{"monitor", "--watch", "0"}, "--watch must be a whole number of seconds, 1 or more (got \"0\")"},
      {{"status", "prod", "--watch", "soon"}, "--watch must be a whole number of seconds, 1 or more (got \"soon\")"},
      {{"svc", "stop", "prod", "shop/api", "--watch", "-1"},
       "--watch must be a whole number of seconds, 1 or more (got \"-1\")"},
  });
}

// Read-only lines are held to the same rules: one rule per option, one
// message, whatever the command.
TEST(ReadOnlyLines, BadValuesStopBeforeAnyRequest) {
  // The ranges differ by option: --tail and --limit allow 0, while --parallel and the timeouts
  // start at 1. Values just outside, like 5121 for --part-size, pin the upper limit, and
  // 99999999999 is too big for 32 bits but must still give the normal message. The limit of
  // 31536000 seconds is 365 days.
  expectStoppedBeforeAnything({
      {{"logs", "prod", "shop/api", "--tail", "x"}, "--tail must be a whole number from 0 to 10000 (got \"x\")"},
      {{"logs", "prod", "shop/api", "--tail", "20000"},
       "--tail must be a whole number from 0 to 10000 (got \"20000\")"},
      {{"logs", "shop/api", "--tail", "-1"}, "--tail must be a whole number from 0 to 10000 (got \"-1\")"},
      {{"deployments", "prod", "shop/api", "--limit", "many"},
       "--limit must be a whole number, 0 or more (got \"many\")"},
      {{"deployments", "prod", "shop/api", "--limit", "-2"}, "--limit must be a whole number, 0 or more (got \"-2\")"},
      {{"dbbackup", "download", "prod", "--search", "db/", "--download", "d", "--transfer-parallel", "0"},
       "--transfer-parallel must be a whole number from 1 to 64 (got \"0\")"},
      {{"dbbackup", "download", "prod", "--search", "db/", "--download", "d", "--part-size", "5121"},
       "--part-size must be a whole number from 1 to 5120 (got \"5121\")"},
      {{"status", "prod", "--parallel", "0"}, "--parallel must be a whole number from 1 to 4096 (got \"0\")"},
      {{"projects", "--parallel", "100000"}, "--parallel must be a whole number from 1 to 4096 (got \"100000\")"},
      {{"projects", "prod", "--http-timeout", "0"},
       "--http-timeout must be a whole number of seconds from 1 to 31536000 (got \"0\")"},
      {{"monitor", "--connect-timeout", "99999999999"},
       "--connect-timeout must be a whole number of seconds from 1 to 31536000 (got \"99999999999\")"},
      // diff says "they differ" with 1: each of its stops is 2, the check's too.
      {{"diff", "a.yaml", "b.yaml", "--parallel", "0"},
       "--parallel must be a whole number from 1 to 4096 (got \"0\")", 2},
      {{"diff", "a.yaml"}, "diff A B", 2},
  });
}

// export and diff read one panel (per side): a NAME that selects several
// stops before any key is opened; keys that cannot be opened would say so.
TEST(SeveralPanels, ExportAndDiffRefuseBeforeAnyKeyIsOpened) {
  // Two panels are needed, because with one in the registry `all` would select just that one and
  // there would be nothing to refuse.
  fake::Panel a, b;
  fake::Sandbox box;
  // Written as raw JSON so that the keys can be text that won't open. The raw strings are closed
  // and reopened around each url() to insert the address the fake panel listens on.
  box.writeRegistry(R"([{"name":"a","url":")" + a.url() + R"(","apiKey":"enc:AAAA"},{"name":"b","url":")" +
                    b.url() + R"(","apiKey":"enc:AAAA"}])");
  // An empty name selects all panels just as `all` does, also before the colon in `:shop`. A side
  // without a colon, like `shop.yaml`, is a file, so the other side alone causes the refusal. diff
  // fails with 2, export and copy with 1.
  const std::vector<StopCase> cases = {
      {{"export", "all", "shop"}, "export reads one panel: name it"},
      {{"export", "", "shop"}, "export reads one panel: name it"},
      {{"diff", "a:shop", "all:shop"}, "diff reads one panel per side: name it", 2},
      {{"diff", "shop.yaml", ":shop"}, "diff reads one panel per side: name it", 2},
      {{"copy", "all:shop", "b"}, "copy reads one panel per side: name it"},
  };
  // The cases can share one sandbox, because each is refused and leaves nothing behind for the
  // next.
  for (const auto& c : cases) {
    RunResult r = box.run(c.args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, "error: " + c.err + "\n") << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.status, c.status) << label;
  }
  // Asked once at the end, for all five lines together.
  EXPECT_TRUE(a.requests().empty());
  EXPECT_TRUE(b.requests().empty());
}

TEST(ChangingLines, NothingToDoAndLocalMistakesStopBeforeAnyRequest) {
  // Four kinds of mistake: nothing to set or unset, a malformed item, an unknown or missing word,
  // and a file that can't be read. Action words are case-sensitive, so `Set` gets the usage text.
  // A directory can be opened but not read, hence `read .` instead of `open`. The wording of a
  // missing file differs by command: deploy says it in lower case. `present.txt` exists, so the
  // error names the other file.
  expectStoppedBeforeAnything({
      {{"env", "prod", "shop/api", "set"}, "env NAME PROJ/SVC set K=V...: nothing to set"},
      {{"env", "prod", "shop/api", "set", "A=1", "NOEQUALS"}, "env set takes K=V items, got \"NOEQUALS\""},
      {{"env", "prod", "shop/api", "unset"}, "env NAME PROJ/SVC unset K...: nothing to unset"},
      {{"env", "prod", "shop/api", "sett", "A=1"}, "env NAME PROJ/SVC [set K=V.. | unset K.. | --file F]"},
      {{"svc", "stpo", "prod", "shop/api"},
       "unknown action \"stpo\" for svc (did you mean \"stop\"?); svc takes start|stop|deploy|redeploy"},
      {{"dbbackup", "restores", "prod"},
       "unknown action \"restores\" for dbbackup (did you mean \"restore\"?); dbbackup takes "
       "list|create|run|set|rm|files|download|copy|restore"},
      {{"dbbackup", "restore", "prod", "--file", "latest"}, "dbbackup restore NAME PROJ/SVC --file KEY|latest"},
      {{"dbbackup", "restore", "prod", "shop/db"}, "dbbackup restore NAME PROJ/SVC --file KEY|latest"},
      {{"backup", "restore", "prod"}, "backup restore NAME --file KEY|latest"},
      {{"cert", "lsit", "prod"}, "unknown action \"lsit\" for cert (did you mean \"list\"?); cert takes list|add|rm"},
      {{"cert", "show", "prod"}, "unknown action \"show\" for cert; cert takes list|add|rm"},
      {{"domain", "frob", "prod", "x"}, "unknown action \"frob\" for domain; domain takes add|rm|check"},
      {{"traefik", "show", "prod", "main"}, "unknown action \"show\" for traefik; traefik takes get|set|ls|reload"},
      {{"env", "prod", "shop/api", "Set", "A=1"}, "env NAME PROJ/SVC [set K=V.. | unset K.. | --file F]"},
      {{"env", "prod", "shop/web", "set", "FOO"}, "env set takes K=V items, got \"FOO\""},
      {{"env", "prod", "shop/api", "--file", "."}, "read .: Is a directory"},
      {{"cert", "add", "prod", "c", "--cert", ".", "--key", "present.txt"}, "read .: Is a directory"},
      {{"traefik", "reload", "prod", "--path", "x"}, "traefik reload takes no option --path"},
      {{"env", "all", "shop/web", "--file", "./missing.env"}, "open ./missing.env: No such file or directory"},
      {{"deploy", "prod", "--file", "missing.yml", "--name", "x"}, "open missing.yml: no such file or directory"},
      {{"deploy", "prod", "--repo", "https://g/x.git", "--env-file", "gone.env"},
       "open gone.env: no such file or directory"},
      {{"traefik", "set", "prod", "main", "--from", "nothing.yml"}, "open nothing.yml: No such file or directory"},
      {{"cert", "add", "prod", "c", "--cert", "present.txt", "--key", "nokey.pem"},
       "open nokey.pem: No such file or directory"},
  });
}

// The counterpart of the strict lines: on a line that reads, an unknown option gives a hint on the
// error output and the command goes on to its usual first request.
TEST(ReadOnlyLines, KeepTheHintAndRun) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::string firstCall;
  };
  // `firstCall` is the first request the panel should see, and empty means none at all. In the
  // last case `-h` wins over the misspelled action: no error is shown and nothing is sent.
  const std::vector<Case> cases = {
      {{"status", "prod", "--porject", "blog"}, "unknown option --porject for status (did you mean --project?)\n",
       "GET project.all"},
      {{"env", "prod", "shop/api", "--evn", "x"}, "unknown option --evn for env (did you mean --env?)\n",
       "GET project.all"},
      {{"update", "prod", "--check", "--frob"}, "unknown option --frob for update\n",
       "GET settings.getDokployVersion"},
      {{"svc", "stpo", "prod", "shop/api", "-h"}, "", ""},
  };
  for (const auto& c : cases) {
    Stage s;
    // Set for each case, though just `update --check` asks for them. With no newer version
    // reported, that line has a plain answer to show.
    s.panel.on("settings.getDokployVersion", fake::ok("v0.25.0"));
    s.panel.on("settings.getUpdateData", fake::ok({{"updateAvailable", false}}));
    RunResult r = s.box.run(c.args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << label;
    const std::vector<std::string> calls = s.panel.callLog();
    // Without a request there is no front() to read, so the other branch compares an empty text
    // instead; a run that sent nothing then fails the check and doesn't crash the test.
    if (c.firstCall.empty())
      EXPECT_TRUE(calls.empty()) << label;
    else
      EXPECT_EQ(calls.empty() ? "" : calls.front(), c.firstCall) << label;
  }
}

// Guards against checks that are too strict: a correct line with an action's option and a
// confirmation must pass them all and reach the panel.
TEST(ChangingLines, AGoodLineStillRuns) {
  Stage s;
  s.panel.on("application.stop", fake::ok(true));
  // --yes answers the confirmation in advance, as the run has nobody to ask.
  RunResult r = s.box.run({"svc", "stop", "prod", "blog/site", "--env", "production", "--yes"});
  EXPECT_EQ(r.out, s.heading() + "  stop blog/site ok\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Exactly one, so a stop that was sent twice would be noticed too.
  EXPECT_EQ(s.panel.calls("application.stop").size(), 1u);
}

// The list is checked against the table, so a command added there must show up here without a
// change to this test.
TEST(HelpCommands, ListsEveryCommandWithItsSummary) {
  fake::Sandbox box;
  RunResult r = box.run({"help", "commands"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("Commands (vantorel help COMMAND for one):\n", 0), 0u) << r.out;
  // The newline and two spaces before the word and the space after it make it match as a whole
  // entry, not as part of a longer word or inside a summary.
  for (const Command& command : commandTable())
    EXPECT_NE(r.out.find("\n  " + std::string(command.word) + " "), std::string::npos) << command.word;
  // Two entries are compared with their exact spacing: the summary starts 14 columns after the
  // word does, so `logs` is followed by 10 spaces and `version` by 7. A longer command word that
  // widens the column would change both.
  EXPECT_NE(r.out.find("\n  logs          Shows the output of a service's containers; --follow keeps reading until "
                       "Ctrl-C.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n  version       Prints the version.\n"), std::string::npos) << r.out;
}

}  // namespace
