// The command line end to end: usage, version, word checks, the fan-out.
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/panel_fixture.h"

namespace {

using json = nlohmann::json;

using fake::RunResult;
using fake::Sandbox;

std::string usageText() {
  return fake::readFile(fake::sourceDir() + "/tests/app/usage.txt");
}

// Every row ends with status 0, an unknown command included, so a script can't tell a mistyped
// word by the exit status, only by the text on stderr.
TEST(CLI, UsageAndVersion) {
  Sandbox box;
  const std::string usage = usageText();
  ASSERT_FALSE(usage.empty());
  struct Case {
    std::vector<std::string> args;
    std::string out;
    // Empty unless a row sets it, so the rows without a hint also check that nothing goes to
    // stderr.
    std::string err = "";
  };
  const std::vector<Case> cases = {
      {{}, usage},
      {{"--json"}, usage},
      {{"--version"}, "vantorel v1.0.0\n"},
      {{"version"}, "vantorel v1.0.0\n"},
      {{"--watch", "status"}, usage},
      {{"help"}, usage},
      {{"--help"}, usage},
      // An unknown word keeps its usage and status; the hint goes to stderr.
      {{"Projects"}, usage, "unknown command \"Projects\" (did you mean \"projects\"?)\n"},
      {{"stauts"}, usage, "unknown command \"stauts\" (did you mean \"status\"?)\n"},
      {{"nonsense", "--json"}, usage + "[]\n", "unknown command \"nonsense\"\n"},
      {{"help", "nonsense"}, usage, "unknown command \"nonsense\"\n"},
  };
  for (const auto& c : cases) {
    RunResult r = box.run(c.args);
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 0);
  }
}

// The broken registry is a trap: a command that opened it before counting its words would fail
// with another message than the one expected here.
TEST(CLI, TooFewWordsStopBeforeTheRegistry) {
  Sandbox box;
  box.writeRegistry("this is not json");  // must not even be read
  // Two kinds of message are expected: commands with actions name their own forms, while env,
  // deployments and deploy point to the usage. The svc row has an action and a panel but no
  // service, so it is one word short.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"svc", "start", "prod"}, "svc start|stop|deploy|redeploy NAME PROJ/SVC"},
      {{"env", "prod"}, "missing arguments; see usage"},
      {{"deployments", "prod"}, "missing arguments; see usage"},
      {{"deploy"}, "missing arguments; see usage"},
      {{"dbbackup", "list"}, "dbbackup ACTION NAME ..."},
      {{"domain", "add"}, "domain add|rm|check NAME ..."},
      {{"cert", "list"}, "cert list|add|rm NAME ..."},
      {{"traefik", "ls"}, "traefik get|set|ls|reload NAME ..."},
      {{"member", "rm"}, "member invite|rm|invitations|uninvite NAME ..."},
      {{"apikey", "list"}, "apikey list|create|rm NAME ..."},
  };
  for (const auto& [args, message] : cases) {
    RunResult r = box.run(args);
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err, "error: " + message + "\n");
    EXPECT_EQ(r.status, 1);
  }
}

// Panel "a" fails and comes first, so the rows of "b" prove that the loop went on after an error.
// One failing panel is enough to make the exit status 1.
TEST(CLI, FanOutReportsAFailingPanelAndGoesOn) {
  fake::Panel a, b;
  // The blanks and the line end around "boom" are there to be trimmed: the expected error ends in
  // "boom" with the status text before it.
  a.on("project.all", fake::status(500, "  boom \n", "text/plain"));
  b.seedProjects(fake::demoProjects());
  Sandbox box;
  box.writePanels({{"a", a.url(), "ka"}, {"b", b.url(), "kb"}});

  RunResult text = box.run({"projects"});
  EXPECT_EQ(text.out, fake::heading("a", a.url()) + "  error: 500 Internal Server Error: boom\n" +
                          fake::heading("b", b.url()) +
                          "PROJECT  STATE   SERVICES  ACTIVE\nshop     active  4         2\nblog     active  1         1\n");
  // The failure stands under its panel's heading on standard output, so stderr stays empty
  // although the status is 1.
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.status, 1);

  // With --json the failure is an element of the same array, told from a row by its "error"
  // member. The counts are texts ("2", not 2), and a reader of this output would notice a change
  // of type.
  RunResult js = box.run({"projects", "--json"});
  EXPECT_EQ(js.out, R"([
  {
    "error": "500 Internal Server Error: boom",
    "panel": "a"
  },
  {
    "active": "2",
    "panel": "b",
    "project": "shop",
    "services": "4",
    "state": "active"
  },
  {
    "active": "1",
    "panel": "b",
    "project": "blog",
    "services": "1",
    "state": "active"
  }
]
)");
  EXPECT_EQ(js.status, 1);
}

TEST(CLI, SelectingPanels) {
  fake::Panel a;
  a.seedProjects(json::array());
  Sandbox box;
  // Runs before writePanels, so the sandbox has no panel yet. The order of the steps in this test
  // matters.
  RunResult none = box.run({"projects"});
  EXPECT_EQ(none.err, "error: no panels; run: panel add\n");
  EXPECT_EQ(none.status, 1);

  box.writePanels({{"a", a.url(), "k"}});
  // The quote inside the name shows that the message escapes what the user typed: zz"z comes back
  // as "zz\"z".
  RunResult unknown = box.run({"projects", "zz\"z"});
  EXPECT_EQ(unknown.err, "error: unknown panel \"zz\\\"z\"\n");
  EXPECT_EQ(unknown.status, 1);

  // A word too many after the panel is ignored, not refused. With no projects the table is still
  // printed, as its header line alone.
  RunResult extra = box.run({"projects", "a", "extra"});
  EXPECT_EQ(extra.out, fake::heading("a", a.url()) + "PROJECT  STATE  SERVICES  ACTIVE\n");
  EXPECT_EQ(extra.status, 0);

  // No rows must still give a valid JSON document, an empty array and not empty output.
  RunResult empty = box.run({"projects", "--json"});
  EXPECT_EQ(empty.out, "[]\n");
}

TEST(CLI, WatchRepeatsWithClearScreen) {
  fake::Panel a;
  a.seedProjects(json::array());
  Sandbox box;
  box.writePanels({{"a", a.url(), "k"}});
  // The second pass dies on a registry that went bad, which ends the loop.
  a.onCall("project.all", [&box](const fake::Recorded&) {
    // Runs while the first pass waits for its answer. That pass has already read the good registry
    // and finishes; the next one finds an array where the registry should be.
    box.writeRegistry("[1]");
    return fake::ok(json::array());
  });
  RunResult r = box.run({"projects", "--watch", "1", "--json"});
  // Two clear sequences (cursor home, erase screen) but one "[]": the second pass cleared the
  // screen and failed before it printed anything.
  EXPECT_EQ(r.out, "\x1b[H\x1b[2J[]\n\x1b[H\x1b[2J");
  EXPECT_NE(r.err.find("error: cannot read "), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 1);
}

}  // namespace
