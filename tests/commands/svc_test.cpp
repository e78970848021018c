// The svc command end to end: the request each action sends, refusals, and
// waiting for the deployment it started.
#include <gtest/gtest.h>

#include "support/catalogue_fixture.h"

namespace {

using json = nlohmann::json;
using services_test::SeededPanel;

// Each case pins the one POST that follows the read of the catalogue, with its exact body. Only
// deploy and redeploy of an application or compose service carry a title; start, stop and a
// database deploy send the id alone.
TEST(SvcCommand, EachActionsRequest) {
  struct Case {
    std::vector<std::string> args;
    // Empty where the service isn't found, so that no action is expected; body and result are then
    // unused.
    std::string proc;
    json body;
    std::string result;
  };
  // The environment decides the id: shop/api with --env staging gives a2, while a plain shop/api
  // gives a1. Words after the options are ignored, as "extra" and "words" show.
  const std::vector<Case> cases = {
      {{"svc", "start", "prod", "shop/api"}, "application.start", {{"applicationId", "a1"}}, "start shop/api ok"},
      {{"svc", "stop", "prod", "shop/web"}, "compose.stop", {{"composeId", "c1"}}, "stop shop/web ok"},
      {{"svc", "deploy", "prod", "shop/api"},
       "application.deploy",
       {{"applicationId", "a1"}, {"title", "vantorel deploy"}},
       "deploy shop/api ok"},
      {{"svc", "redeploy", "prod", "shop/web"},
       "compose.redeploy",
       {{"composeId", "c1"}, {"title", "vantorel redeploy"}},
       "redeploy shop/web ok"},
      {{"svc", "deploy", "prod", "shop/db"}, "postgres.deploy", {{"postgresId", "pg1"}}, "deploy shop/db ok"},
      // A database deploy does not wait, even when asked to.
      {{"svc", "deploy", "prod", "shop/db", "--wait"}, "postgres.deploy", {{"postgresId", "pg1"}}, "deploy shop/db ok"},
      {{"svc", "stop", "prod", "shop/cache", "--env", "staging"}, "redis.stop", {{"redisId", "r1"}}, "stop shop/cache ok"},
      {{"svc", "start", "prod", "shop/queue", "--env", "dev"}, "", nullptr, ""},
      {{"svc", "start", "prod", "blog/api/beta"}, "application.start", {{"applicationId", "a4"}}, "start blog/api/beta ok"},
      {{"svc", "start", "prod", "legacy/olddb"}, "mysql.start", {{"mysqlId", "my1"}}, "start legacy/olddb ok"},
      {{"svc", "stop", "prod", "shop/api", "--env", "staging", "extra", "words"},
       "application.stop",
       {{"applicationId", "a2"}},
       "stop shop/api ok"},
  };
  for (const auto& c : cases) {
    SeededPanel f;
    if (!c.proc.empty())
      f.panel.on(c.proc, fake::ok(true));
    fake::RunResult r = f.box.run(c.args);
    std::string label = ::testing::PrintToString(c.args);
    if (c.proc.empty()) {  // not found: nothing but the catalogue is read
      EXPECT_EQ(r.out, f.heading() + "  error: service \"shop/queue\" not found\n") << label;
      EXPECT_EQ(f.panel.callLog(), std::vector<std::string>{"GET project.all"}) << label;
      continue;
    }
    EXPECT_EQ(r.out, f.heading() + "  " + c.result + "\n") << label;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.status, 0) << label;
    // The whole log is compared, so the database case with --wait also shows that deployment.all
    // isn't read for it, while an application's start with --wait, in the waiting test below, does
    // read it.
    EXPECT_EQ(f.panel.callLog(), (std::vector<std::string>{"GET project.all", "POST " + c.proc})) << label;
    auto sent = f.panel.calls(c.proc);
    ASSERT_EQ(sent.size(), 1u) << label;
    // Compared as JSON values, so key order is free but an extra or missing field fails.
    EXPECT_EQ(sent[0].bodyJSON(), c.body) << label;
    EXPECT_EQ(sent[0].header("X-Api-Key"), "key-1234");
  }
}

// Refusals fall at two points. A reference without a service name, "shop/", is turned down before
// the catalogue is read; an unfit action or an ambiguous name shows only after it, hence the one
// GET.
TEST(SvcCommand, RefusalsSendNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
    std::vector<std::string> calls;
  };
  const std::vector<std::string> catalogueOnly = {"GET project.all"};
  const std::vector<Case> cases = {
      {{"svc", "redeploy", "prod", "shop/db"}, "redeploy is only for application/compose; use deploy", catalogueOnly},
      {{"svc", "start", "prod", "shop/"}, "service must be PROJECT/SERVICE, got \"shop/\"", {}},
      {{"svc", "start", "prod", "shop/worker"}, "\"shop/worker\" is ambiguous across environments; use --env",
       catalogueOnly},
  };
  for (const auto& c : cases) {
    SeededPanel f;
    fake::RunResult r = f.box.run(c.args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, f.heading() + "  error: " + c.error + "\n") << label;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.status, 1) << label;
    EXPECT_EQ(f.panel.callLog(), c.calls) << label;
  }
  // The action word is checked before anything is asked, the reference
  // after it.
  const std::string kActions = "; svc takes start|stop|deploy|redeploy";
  // An unknown action is reported on stderr with no heading, unlike the errors above, which go to
  // stdout under the panel's heading. The word is matched with its case, and a suggestion is made
  // only when one is close: "restart" gets "start", "bogus" none. "shop" without a slash is a bad
  // reference too, but the action comes first.
  const std::vector<std::pair<std::vector<std::string>, std::string>> local = {
      {{"svc", "Start", "prod", "shop/api"}, "unknown action \"Start\" for svc (did you mean \"start\"?)" + kActions},
      {{"svc", "restart", "prod", "shop/api"}, "unknown action \"restart\" for svc (did you mean \"start\"?)" + kActions},
      {{"svc", "bogus", "prod", "shop/nothing"}, "unknown action \"bogus\" for svc" + kActions},
      {{"svc", "bogus", "prod", "shop"}, "unknown action \"bogus\" for svc" + kActions},
  };
  for (const auto& [args, error] : local) {
    SeededPanel f;
    fake::RunResult r = f.box.run(args);
    std::string label = ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.err, "error: " + error + "\n") << label;
    EXPECT_EQ(r.status, 1) << label;
    EXPECT_TRUE(f.panel.requests().empty()) << label;
  }
}

// The panel's answer is text inside the record, so its own quotes appear escaped. The run still
// exits with 1.
TEST(SvcCommand, PanelRefusalAsJSON) {
  SeededPanel f;
  f.panel.on("application.deploy", fake::status(401, "{\"message\":\"no\"}"));
  fake::RunResult r = f.box.run({"svc", "deploy", "prod", "shop/api", "--json"});
  EXPECT_EQ(r.out, R"([
  {
    "error": "401 Unauthorized: {\"message\":\"no\"}",
    "panel": "prod"
  }
]
)");
  EXPECT_EQ(r.status, 1);
}

json deployment(const std::string& id, const std::string& status, const std::string& createdAt) {
  return {{"deploymentId", id}, {"status", status}, {"createdAt", createdAt}};
}

// Waiting compares readings of the history from before and after the action. d1 is "done" from the
// start and must not be taken for the new deployment; d2, absent at first, is the one to wait for.
TEST(SvcCommand, WaitingEndToEnd) {
  const json before = json::array({deployment("d1", "done", "2026-01-01T00:00:00Z")});
  const json after = json::array({deployment("d1", "done", "2026-01-01T00:00:00Z"),
                                  deployment("d2", "done", "2026-01-02T00:00:00Z")});
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      // start and stop read the history but never wait.
      {{"svc", "start", "prod", "shop/api", "--wait"},
       "  start shop/api ok\n",
       0,
       {"GET project.all", "GET deployment.all", "POST application.start"}},
      // One real poll, four seconds after the action.
      {{"svc", "redeploy", "prod", "shop/api", "--wait"},
       "  redeploy shop/api ok\n",
       0,
       {"GET project.all", "GET deployment.all", "POST application.redeploy", "GET deployment.all"}},
  };
  for (const auto& c : cases) {
    SeededPanel f;
    // Answers are given in call order: the reading before the action gets d1 alone, the poll after
    // it gets d1 and d2. The start case reads once, so it never sees the second.
    f.panel.onSequence("deployment.all", {fake::ok(before), fake::ok(after)});
    f.panel.on("application.deploy", fake::ok(true));
    f.panel.on("application.start", fake::ok(true));
    f.panel.on("application.redeploy", fake::ok(true));
    fake::RunResult r = f.box.run(c.args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, f.heading() + c.out) << label;
    EXPECT_EQ(r.err, "") << label;  // not a terminal: no status line
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(f.panel.callLog(), c.calls) << label;
    // Both the first reading and the poll must ask for this application alone.
    for (const auto& poll : f.panel.calls("deployment.all"))
      EXPECT_EQ(poll.query, "applicationId=a1") << label;
  }
}

}  // namespace
