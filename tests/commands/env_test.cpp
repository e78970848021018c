// The env command end to end (show, set, unset, --file, the save of each
// kind); the line rules themselves are in tests/panel/env_text_test.cpp.
#include <gtest/gtest.h>

#include "support/catalogue_fixture.h"

namespace {

using json = nlohmann::json;
using services_test::SeededPanel;

// The full records that `one` answers for the services the tests edit.
void seedRecords(fake::Panel& panel, const std::string& env) {
  // SavesPerKind expects the build settings and createEnvFile of this record to come back
  // unchanged in the save body, so a value edited here must be edited there too.
  panel.on("application.one", fake::ok({{"applicationId", "a1"},
                                        {"env", env},
                                        {"buildArgs", "X=1"},
                                        {"buildSecrets", "TOKEN=s3cret"},
                                        {"createEnvFile", false}}));
  panel.on("compose.one", fake::ok({{"composeId", "c1"}, {"env", env}}));
  panel.on("redis.one", fake::ok({{"redisId", "r1"}, {"env", env}}));
  // All the save procedures answer, even those a test expects to stay unused, so
  // FailuresStoreNothing can count calls to each of them and find zero.
  for (const char* proc : {"application.saveEnvironment", "compose.update", "redis.saveEnvironment"})
    panel.on(proc, fake::ok(true));
}

TEST(EnvCommand, Show) {
  struct Case {
    // The env text is the record's raw value; out is what must follow the heading, and it is not
    // looked at when extra holds a flag.
    std::string env;
    std::vector<std::string> extra;
    std::string out;
  };
  // In the first case the empty second line is dropped, but the line of three spaces is kept as a
  // row of its own, giving three LINE rows. Text that is empty or only newlines prints the heading
  // alone.
  const std::vector<Case> cases = {
      {"A=1\n\nB=2 <&>\n   \n", {}, "LINE\nA=1\nLINE\nB=2 <&>\nLINE\n   \n"},
      {"", {}, ""},
      {"\n\n", {}, ""},
      {"A=1\n\nB=2 <&>\n", {"--json"}, ""},
  };
  for (const auto& c : cases) {
    SeededPanel f;
    seedRecords(f.panel, c.env);
    std::vector<std::string> args = {"env", "prod", "shop/api"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    fake::RunResult r = f.box.run(args);
    // With --json the heading is absent and the output must match to the byte, including the
    // escapes for <, & and >. The blank line of the text gives no element here either.
    if (c.extra.empty())
      EXPECT_EQ(r.out, f.heading() + c.out) << c.env;
    else
      EXPECT_EQ(r.out, R"([
  {
    "line": "A=1",
    "panel": "prod"
  },
  {
    "line": "B=2 \u003c\u0026\u003e",
    "panel": "prod"
  }
]
)");
    EXPECT_EQ(r.status, 0);
    // Showing costs two reads, the catalogue and then the record, and sends no save.
    EXPECT_EQ(f.panel.callLog(), (std::vector<std::string>{"GET project.all", "GET application.one"}));
    EXPECT_EQ(f.panel.calls("application.one").at(0).query, "applicationId=a1");
  }
}

TEST(EnvCommand, SavesPerKind) {
  // This panel only provides the box that holds the file; the requests of each case go to its own
  // panel g below.
  SeededPanel f;
  const std::string envFile = f.box.writeFile("new.env", "FROM=file\nZ=2\n\n");
  struct Case {
    std::vector<std::string> args;
    std::string proc;
    json body;
    std::string saved;  // "SERVICE" of the success line
  };
  // FOO sits between two other lines, so the first case can show that set replaces a value in
  // place, while the new key NEW goes to the end. The final newline does not survive a save.
  const std::string current = "A=1\nFOO=0\n# note\n";
  const std::vector<Case> cases = {
      {{"env", "prod", "shop/api", "set", "FOO=1", "NEW=x"},
       "application.saveEnvironment",
       {{"applicationId", "a1"},
        {"env", "A=1\nFOO=1\n# note\nNEW=x"},
        {"buildArgs", "X=1"},
        {"buildSecrets", "TOKEN=s3cret"},
        {"createEnvFile", false}},
       "shop/api"},
      {{"env", "prod", "shop/web", "unset", "FOO", "A"}, "compose.update", {{"composeId", "c1"}, {"env", "# note"}},
       "shop/web"},
      // The file replaces the whole text; words after the reference are ignored.
      {{"env", "prod", "shop/web", "--file", envFile, "unset", "A"},
       "compose.update",
       {{"composeId", "c1"}, {"env", "FROM=file\nZ=2"}},
       "shop/web"},
      {{"env", "prod", "shop/web", "--file", "", "set", "B=2"},
       "compose.update",
       {{"composeId", "c1"}, {"env", "A=1\nFOO=0\n# note\nB=2"}},
       "shop/web"},
  };
  // A fresh panel for each case keeps the call log at that case's own three requests.
  for (const auto& c : cases) {
    SeededPanel g;
    seedRecords(g.panel, current);
    fake::RunResult r = g.box.run(c.args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, g.heading() + "  env saved for " + c.saved + " (redeploy to apply)\n") << label;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.status, 0) << label;
    auto sent = g.panel.calls(c.proc);
    // This has to stop the test on a mismatch, because the next lines index the first call.
    ASSERT_EQ(sent.size(), 1u) << label;
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].bodyJSON(), c.body) << label;
    EXPECT_EQ(g.panel.callLog().size(), 3u) << label;  // catalogue, record, save
  }
}

// A file that can be read once (a pipe) is checked before any request
// without being read, so its lines reach the panel whole.
TEST(EnvCommand, FileFromAPipeIsReadOnce) {
  SeededPanel f;
  seedRecords(f.panel, "OLD=1\n");
  // The second argument is the text the program finds on its standard input, which --file reaches
  // through the path /dev/stdin.
  fake::RunResult r = f.box.run({"env", "prod", "shop/web", "--file", "/dev/stdin"}, "FROM=pipe\nZ=2\n");
  EXPECT_EQ(r.out, f.heading() + "  env saved for shop/web (redeploy to apply)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  auto sent = f.panel.calls("compose.update");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bodyJSON(), json({{"composeId", "c1"}, {"env", "FROM=pipe\nZ=2"}}));
}

TEST(EnvCommand, ApplicationRecordGaps) {
  // Without build settings in the record the save sends null for them, and
  // createEnvFile is true unless the record holds a real boolean.
  for (const json& createEnvFile : {json(), json("false"), json(0)}) {
    SeededPanel f;
    json record = {{"applicationId", "a1"}, {"env", "A=1"}};
    // The null entry of the loop means that the key is left out of the record; the string "false"
    // and the number 0 are put in as they are, and all three must give true.
    if (!createEnvFile.is_null())
      record["createEnvFile"] = createEnvFile;
    f.panel.on("application.one", fake::ok(record));
    f.panel.on("application.saveEnvironment", fake::ok(true));
    fake::RunResult r = f.box.run({"env", "prod", "shop/api", "set", "B=2"});
    EXPECT_EQ(r.status, 0);
    // The raw body is compared instead of parsed JSON, so this also pins the key order and that
    // the missing settings are written out as null.
    EXPECT_EQ(f.panel.calls("application.saveEnvironment").at(0).body,
              R"({"applicationId":"a1","buildArgs":null,"buildSecrets":null,"createEnvFile":true,"env":"A=1\nB=2"})");
  }
}

TEST(EnvCommand, FailuresStoreNothing) {
  // The cases share one panel, so the counts at the end cover all of the runs together.
  SeededPanel f;
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string usage = "env PANEL REF [set K=V.. | unset K.. | --file F]";
  // An empty --file value counts as not given: with no set or unset after it the usage text
  // results, whereas SavesPerKind pairs it with set and succeeds. The last case also shows the
  // newline at the end of the panel's message being trimmed.
  const std::vector<Case> cases = {
      {{"env", "prod", "shop/api", "--file", ""}, usage},
      {{"env", "prod", "shop/worker", "set", "A=1"}, "\"shop/worker\" is ambiguous across environments; use --env"},
      {{"env", "prod", "shop/web", "set", "A=1"}, "404 Not Found: no such compose"},
  };
  seedRecords(f.panel, "A=1");
  // This must follow seedRecords, which registers a working compose.one of its own.
  f.panel.on("compose.one", fake::status(404, "no such compose\n", "text/plain"));
  for (const auto& c : cases) {
    fake::RunResult r = f.box.run(c.args);
    std::string label = ::testing::PrintToString(c.args);
    // The error is expected on standard output, below the heading, and not on standard error.
    EXPECT_EQ(r.out, f.heading() + "  error: " + c.error + "\n") << label;
    EXPECT_EQ(r.status, 1) << label;
  }
  for (const char* proc : {"application.saveEnvironment", "compose.update", "redis.saveEnvironment"})
    EXPECT_EQ(f.panel.calls(proc).size(), 0u) << proc;
}

}  // namespace
