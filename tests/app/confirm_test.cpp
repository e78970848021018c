// The question before one command changes several panels: asked on a
// terminal (a pseudo-terminal here), never without one.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/catalogue_fixture.h"
#include "support/log_peer.h"

namespace {

// Two panels "a" and "b" with the same catalogue, and a sandbox that knows them.
struct TwoPanels {
  // Members are destroyed in reverse order, so the panels outlive the sandbox whose registry holds
  // their URLs.
  fake::Panel a, b;
  fake::Sandbox box;
  TwoPanels() {
    for (fake::Panel* p : {&a, &b}) {
      p->seedProjects(services_test::catalogue());
      p->on("application.stop", fake::ok(true));
    }
    box.writePanels({{"a", a.url(), "key-a"}, {"b", b.url(), "key-b"}});
  }
  // Summed over both panels, so 2 stands for one stop on each only because a run stops a single
  // service once per panel.
  size_t stops() const { return a.calls("application.stop").size() + b.calls("application.stop").size(); }
  // Counts calls of every kind, reads too, so 0 means that the program never got in touch with a
  // panel.
  size_t requests() const { return a.requests().size() + b.requests().size(); }
};

struct TerminalRun {
  std::string seen;  // everything the terminal showed
  // Stays -1 when the program did not exit by itself, for example when a signal ended it.
  int status = -1;
};

// Run the program on a new pseudo-terminal (standard input, output and
// error), typing `answer` once the question shows (or never, when
// `question` is empty, as soon as it runs).
TerminalRun onTerminal(const fake::Sandbox& box, std::vector<std::string> args, const std::string& answer) {
  TerminalRun run;
  int master = -1;
  // forkpty gives the child the other end as its controlling terminal and as standard input,
  // output and error, so the program's terminal checks succeed and its stderr lands in `seen` as
  // well.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // Relative paths such as ./missing.env are looked up in the sandbox. A failing child leaves by
    // _exit, which runs none of the exit handlers and flushes none of the buffers copied from the
    // test process.
    if (chdir(box.dir().c_str()) != 0)
      _exit(127);
    setenv("HOME", box.dir().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (box.dir() + "/config").c_str(), 1);
    // Settings from the shell that runs the tests must not leak in; VANTOREL_DEBUG, for one, would
    // add trace lines to what the terminal shows.
    for (const char* name : {"VANTOREL_DEBUG", "VANTOREL_PASSPHRASE", "VANTOREL_PARALLEL"})
      unsetenv(name);
    std::vector<char*> argv = {const_cast<char*>(VANTOREL_BIN)};
    for (auto& a : args)
      argv.push_back(a.data());
    // execv needs a null pointer at the end of the list. The other pointers lead into `args`, a
    // copy of its own that lives until the call.
    argv.push_back(nullptr);
    execv(VANTOREL_BIN, argv.data());
    _exit(127);
  }
  // An empty answer counts as typed already, so nothing is ever written for cases that expect no
  // question.
  bool typed = answer.empty();
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    // Gives up after 30 seconds without output, so a program that waits for an answer nobody types
    // can't hang the test for good. The limit starts anew with each read.
    if (poll(&fd, 1, 30000) <= 0)
      break;
    char buffer[512];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0)
      break;  // EIO once the program has ended
    run.seen.append(buffer, static_cast<size_t>(n));
    // Searches all the text so far, not the last buffer, as the question may arrive split over two
    // reads. `typed` keeps the answer from being sent again on later output.
    if (!typed && run.seen.find("[y/N] ") != std::string::npos) {
      typed = true;
      (void)!write(master, answer.data(), answer.size());
    }
  }
  // Closing comes before waiting: it hangs up the terminal, which ends a program still sitting at
  // its prompt after the time limit. The other way round, waitpid could block forever.
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// "all" is expected spelled out as the panels' names, so the user sees what will be changed.
const std::string kQuestion = "stop shop/api on 2 panels: a, b? [y/N] ";

TEST(Confirm, AskedOnATerminalBeforeChangingSeveralPanels) {
  struct Case {
    std::vector<std::string> args;
    std::string answer;
    bool asked;
    int status;
    size_t stops;
  };
  // An empty line means no, as the capital N promises; "yes" and "Y" with a carriage return both
  // mean yes. The later rows need no answer, because of --yes, --dry-run, a single panel, or a
  // command that only reads.
  const std::vector<Case> cases = {
      {{"svc", "stop", "all", "shop/api"}, "n\n", true, 1, 0},
      {{"svc", "stop", "all", "shop/api"}, "\n", true, 1, 0},
      {{"svc", "stop", "all", "shop/api"}, "yes\n", true, 0, 2},
      {{"svc", "stop", "all", "shop/api"}, "Y\r\n", true, 0, 2},
      {{"svc", "stop", "all", "shop/api", "--yes"}, "", false, 0, 2},
      {{"svc", "stop", "all", "shop/api", "--dry-run"}, "", false, 0, 0},
      {{"svc", "stop", "a", "shop/api"}, "", false, 0, 1},  // one panel named
      {{"projects"}, "", false, 0, 0},                       // reads only
  };
  for (const auto& c : cases) {
    // New panels for each case, so the counts start at zero.
    TwoPanels w;
    TerminalRun r = onTerminal(w.box, c.args, c.answer);
    const std::string label = ::testing::PrintToString(c.args) + " " + c.answer;
    EXPECT_EQ(r.seen.find(kQuestion) != std::string::npos, c.asked) << label << r.seen;
    EXPECT_EQ(r.status, c.status) << label << r.seen;
    EXPECT_EQ(w.stops(), c.stops) << label;
    // Status 1 appears only in the refused rows. They must show no request at all, which proves
    // that the question comes before even the reading calls.
    if (c.status == 1) {
      EXPECT_NE(r.seen.find("error: not confirmed; nothing was changed"), std::string::npos) << r.seen;
      EXPECT_EQ(w.requests(), 0u) << label;
    }
  }
}

TEST(Confirm, NeverAskedWithoutATerminal) {
  TwoPanels w;
  // The "n" is a decoy: a program that asked here and took it would stop nothing, and the two
  // stops below would be missing.
  fake::RunResult r = w.box.run({"svc", "stop", "all", "shop/api"}, "n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(w.stops(), 2u);
}

// Each row holds a mistake that can be found without a panel: a missing file, a mistyped action,
// an unknown option. The user should not confirm a command that can't run.
TEST(Confirm, LocalChecksComeBeforeTheQuestion) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"env", "all", "shop/api", "--file", "./missing.env"}, "error: open ./missing.env: No such file or directory"},
      {{"svc", "stpo", "all", "shop/api"},
       "error: unknown action \"stpo\" for svc (did you mean \"stop\"?); svc takes start|stop|deploy|redeploy"},
      {{"svc", "stop", "all", "shop/api", "--evn", "x"}, "error: svc stop takes no option --evn (did you mean --env?)"},
  };
  for (const auto& [args, error] : cases) {
    TwoPanels w;
    // The "y" is typed only if a question shows. Should one come up wrongly, the run would go on
    // past it instead of stalling until the time limit.
    TerminalRun r = onTerminal(w.box, args, "y\n");
    const std::string label = ::testing::PrintToString(args);
    // Looks for the prompt's ending alone, since the wording before it differs between commands.
    EXPECT_EQ(r.seen.find("[y/N]"), std::string::npos) << label << r.seen;
    EXPECT_NE(r.seen.find(error), std::string::npos) << label << r.seen;
    EXPECT_EQ(r.status, 1) << label;
    EXPECT_EQ(w.requests(), 0u) << label;
  }
}

// A restore overwrites data: it asks on a terminal even before one panel,
// naming the file, and goes on only on "y".
TEST(Confirm, RestoresAskOnATerminalEvenForOnePanel) {
  struct Case {
    std::vector<std::string> args;
    std::string question;
    std::string answer;
    // Expected connections to the log peer: 1 for a confirmed restore, 0 for a refused one. The
    // exit status is derived from it below.
    size_t upgrades;
  };
  const std::vector<Case> cases = {
      {{"dbbackup", "restore", "prod", "shop/db", "--file", "db/a.sql.gz"},
       "restore shop/db of prod from db/a.sql.gz? this replaces its data [y/N] ", "y\n", 1},
      {{"dbbackup", "restore", "prod", "shop/db", "--file", "db/a.sql.gz"},
       "restore shop/db of prod from db/a.sql.gz? this replaces its data [y/N] ", "n\n", 0},
      {{"backup", "restore", "prod", "--file", "w.zip"},
       "restore the web server of prod from w.zip? this replaces the panel's data [y/N] ", "yes\n", 1},
      {{"backup", "restore", "prod", "--file", "w.zip"},
       "restore the web server of prod from w.zip? this replaces the panel's data [y/N] ", "\n", 0},
  };
  for (const Case& c : cases) {
    fake::Panel panel;
    panel.seedProjects(services_test::catalogue());
    panel.on("postgres.one", fake::ok({{"databaseName", "shop"}}));
    panel.on("user.getBackups", fake::ok({{"backups", nlohmann::json::array()}}));
    panel.on("destination.all", fake::ok(nlohmann::json::array({{{"destinationId", "d1"}, {"name", "main"}}})));
    // The registry gets the peer's address, not the panel's, so the program's traffic passes the
    // peer and its upgrades can be counted.
    fake::LogPeer peer(panel, fake::kPanelKey);
    // The script takes one message and answers with the success line, so a confirmed restore can
    // end with status 0.
    peer.on("/drawer-logs", {fake::receive(), fake::reply(R"({"id":{id},"result":{"type":"data","data":{"json":)"
                                                          R"("Restore completed successfully!"}}})")});
    fake::Sandbox box;
    box.writePanels({{"prod", peer.url(), fake::kPanelKey}});
    TerminalRun r = onTerminal(box, c.args, c.answer);
    const std::string label = ::testing::PrintToString(c.args) + " " + c.answer;
    EXPECT_NE(r.seen.find(c.question), std::string::npos) << label << r.seen;
    EXPECT_EQ(peer.upgrades().size(), c.upgrades) << label << r.seen;
    EXPECT_EQ(r.status, c.upgrades ? 0 : 1) << label << r.seen;
    // A refusal has its own wording here, "nothing was restored", where the commands above say
    // "nothing was changed".
    if (!c.upgrades) {
      EXPECT_NE(r.seen.find("not confirmed; nothing was restored"), std::string::npos) << label << r.seen;
    }
  }
}

}  // namespace
