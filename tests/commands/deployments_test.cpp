// Deployment listings end to end, and the wait for a deployment in process
// against scripted answers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fcntl.h>

#include "support/catalogue_fixture.h"
#include "panel/registry.h"
#include "panel/deployments.h"

using namespace vantorel;

namespace {

using json = nlohmann::json;
using services_test::SeededPanel;
using namespace std::chrono_literals;

// Each record carries all four members; a title left out goes in as an empty string, so the
// listing shows a blank TITLE cell for it.
json deployment(const std::string& id, const std::string& status, const std::string& createdAt,
                const std::string& title = "") {
  return {{"deploymentId", id}, {"status", status}, {"createdAt", createdAt}, {"title", title}};
}

// Five deployments in the panel's own (not chronological) order; d3 and d3b
// share a creation time.
json history() {
  // The newest record, d5, sits third of five, so code that simply took the first or the last
  // entry would fail the tests that use this list.
  return json::array({
      deployment("d1", "done", "2026-01-01T10:00:00.000Z", "first"),
      deployment("d3", "error", "2026-01-03T10:00:00.000Z", "third"),
      deployment("d5", "running", "2026-01-05T10:00:00.000Z", "vantorel deploy"),
      deployment("d3b", "done", "2026-01-03T10:00:00.000Z", "tie <&>"),
      deployment("d2", "cancelled", "2026-01-02T10:00:00.000Z", "second"),
  });
}

TEST(Deployments, ListingNewestFirst) {
  SeededPanel f;
  f.panel.on("deployment.all", fake::ok(history()));
  f.panel.on("deployment.allByCompose", fake::ok(json::array({deployment("k1", "done", "2026-02-01")})));
  // Rows are sorted by creation time, newest first. On the shared time of January 3rd the panel's
  // own order decides: d3 comes before d3b in the reply and stays before it here.
  const std::string all =
      "ID   STATUS     TITLE            CREATED\n"
      "d5   running    vantorel deploy  2026-01-05T10:00:00.000Z\n"
      "d3   error      third            2026-01-03T10:00:00.000Z\n"
      "d3b  done       tie <&>          2026-01-03T10:00:00.000Z\n"
      "d2   cancelled  second           2026-01-02T10:00:00.000Z\n"
      "d1   done       first            2026-01-01T10:00:00.000Z\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Column widths follow the rows that are printed. With a limit of 3 the nine-letter "cancelled"
  // is cut, so STATUS shrinks to the width of "running". A limit of 0 leaves just the header row;
  // it does not mean "no limit". In the k1 row the blank title still takes the width of its
  // header, which gives the eleven spaces after "done".
  const std::vector<Case> cases = {
      {{"deployments", "prod", "shop/api"}, all},
      {{"deployments", "prod", "shop/api", "--limit", "3"},
       "ID   STATUS   TITLE            CREATED\n"
       "d5   running  vantorel deploy  2026-01-05T10:00:00.000Z\n"
       "d3   error    third            2026-01-03T10:00:00.000Z\n"
       "d3b  done     tie <&>          2026-01-03T10:00:00.000Z\n"},
      {{"deployments", "prod", "shop/api", "--limit", "0"}, "ID  STATUS  TITLE  CREATED\n"},
      {{"deployments", "prod", "shop/web"}, "ID  STATUS  TITLE  CREATED\nk1  done           2026-02-01\n"},
  };
  // The cases share one fixture, so the call logs read after the loop hold the requests of all
  // four runs.
  for (const auto& c : cases) {
    fake::RunResult r = f.box.run(c.args);
    EXPECT_EQ(r.out, f.heading() + c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  auto byApp = f.panel.calls("deployment.all");
  // A fatal assertion, because the lines below index the first call and would read past an empty
  // list.
  ASSERT_FALSE(byApp.empty());
  EXPECT_EQ(byApp[0].method, "GET");
  EXPECT_EQ(byApp[0].query, "applicationId=a1");
  EXPECT_EQ(f.panel.calls("deployment.allByCompose").at(0).query, "composeId=c1");
}

TEST(Deployments, ListingAsJSON) {
  SeededPanel f;
  f.panel.on("deployment.all", fake::ok(history()));
  // The output is compared as raw text: no heading before the array, keys in alphabetical order,
  // two-space indentation and a final newline. The limit of 2 keeps d5 and d3, so the sort must
  // come before the cut.
  fake::RunResult r = f.box.run({"deployments", "prod", "shop/api", "--limit", "2", "--json"});
  EXPECT_EQ(r.out, R"([
  {
    "created": "2026-01-05T10:00:00.000Z",
    "id": "d5",
    "panel": "prod",
    "status": "running",
    "title": "vantorel deploy"
  },
  {
    "created": "2026-01-03T10:00:00.000Z",
    "id": "d3",
    "panel": "prod",
    "status": "error",
    "title": "third"
  }
]
)");
  EXPECT_EQ(r.status, 0);
}

TEST(Deployments, Refusals) {
  SeededPanel f;
  f.panel.on("deployment.all", fake::status(500, "{\"message\":\"down\"}"));
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The first two services are found but are of a kind without deployments. The third exists, just
  // not in the environment asked for, so the lookup reports it as not found. The last one gets as
  // far as the panel, whose status and body are passed on unchanged.
  const std::vector<Case> cases = {
      {{"deployments", "prod", "shop/cache", "--env", "staging"}, "deployments only exist for application/compose"},
      {{"deployments", "prod", "shop/db"}, "deployments only exist for application/compose"},
      {{"deployments", "prod", "shop/api", "--env", "qa"}, "service \"shop/api\" not found"},
      {{"deployments", "prod", "shop/api"}, "500 Internal Server Error: {\"message\":\"down\"}"},
  };
  for (const auto& c : cases) {
    fake::RunResult r = f.box.run(c.args);
    // Errors of this kind belong to the panel's section on standard output, indented under its
    // heading, and show up in the exit status.
    EXPECT_EQ(r.out, f.heading() + "  error: " + c.error + "\n") << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(f.panel.calls("deployment.allByCompose").size(), 0u);
}

// `reply` with the connection closed after it: the in-process client would
// otherwise keep it open and hold up the fake panel's shutdown.
fake::Reply closing(fake::Reply reply) {
  reply.headers.push_back({"Connection", "close"});
  return reply;
}
// The list is taken by value, so the scripted replies of a constant test case can be passed in and
// stay unmodified.
std::vector<fake::Reply> closing(std::vector<fake::Reply> replies) {
  for (auto& reply : replies)
    reply = closing(reply);
  return replies;
}

// The service and panel that the in-process waits work on.
struct WaitFixture {
  // Must stay declared before `panel`: members are initialised in declaration order, and `panel`
  // takes its address from the fake panel's URL.
  fake::Panel fakePanel;
  Panel panel{"prod", fakePanel.url(), "key-1234"};
  // The kind and the id decide the request: "application" with "a1" is asked for as
  // deployment.all?applicationId=a1, while the stack below goes to deployment.allByCompose with
  // composeId=c1.
  svc app{"shop", "p1", "production", "e1", "application", "a1", "api", "api-a1", "done", json::object()};
  svc stack{"shop", "p1", "production", "e1", "compose", "c1", "web", "web-c1", "done", json::object()};
};

TEST(WaitDeploy, ScriptedSequences) {
  const json before = json::array({deployment("d1", "done", "2026-01-01")});
  // Builds a reply that holds the old deployment d1 followed by `newest`. It works on a copy, so
  // `before` stays the same for every reply built from it.
  auto with = [&](const json& newest) {
    json answer = before;
    answer.push_back(newest);  // the panel lists the newest last here
    return fake::ok(answer);
  };
  struct Case {
    std::string name;
    // Id of the deployment known before the wait; an answer whose newest entry still has this id
    // means the new one has not appeared yet. Empty when there was none.
    std::string previous;
    std::vector<fake::Reply> polls;
    std::string error;  // "" for success
    size_t pollCount;
  };
  // In the first case poll 1 shows just d1, poll 2 a running d2, poll 3 a cancelled d2, which does
  // not end the wait, and poll 4 "done". An error status, a body that is not JSON, an empty list
  // and an object in place of a list each cost one poll and nothing more. A numeric id 7 matches
  // the previous id "7", and a status that is an array is not taken as an end.
  const std::vector<Case> cases = {
      {"follows the new one to done", "d1",
       {fake::ok(before), with(deployment("d2", "running", "2026-01-02")),
        with(deployment("d2", "cancelled", "2026-01-02")), with(deployment("d2", "done", "2026-01-02"))},
       "",
       4},
      {"reports a failed one", "d1", {with(deployment("d2", "error", "2026-01-02"))}, "deployment failed (id d2)", 1},
      {"polling failures are not reported", "d1",
       {fake::status(500, "boom"), fake::status(200, "not json"), fake::ok(json::array()), fake::ok(json::object()),
        with(deployment("d2", "done", "2026-01-02"))},
       "",
       5},
      {"no history before: the first listed is the new one", "", {fake::ok(before)}, "", 1},
      {"no history before: an old failure ends it", "",
       {fake::ok(json::array({deployment("d0", "error", "2025-12-31")}))},
       "deployment failed (id d0)",
       1},
      {"numbers as ids and statuses in other shapes", "7",
       {fake::ok(json::array({json{{"deploymentId", 7}, {"status", "done"}}})),
        fake::ok(json::array({json{{"deploymentId", 8}, {"status", json::array()}}, 5})),
        fake::ok(json::array({json{{"deploymentId", 8}, {"status", "error"}}}))},
       "deployment failed (id 8)",
       3},
  };
  for (const auto& c : cases) {
    // A new fixture per case starts the reply sequence and the call count from zero.
    WaitFixture f;
    f.fakePanel.onSequence("deployment.all", closing(c.polls));
    // The scripted replies should end the wait after a few 5 ms pauses; the 60 s limit is there so
    // that the deadline plays no part in the result.
    Err err = waitDeploy(f.panel, c.previous, 60s, f.app, 5ms);
    EXPECT_EQ(err.text(), c.error) << c.name;
    EXPECT_EQ(static_cast<bool>(err), !c.error.empty()) << c.name;
    auto polls = f.fakePanel.calls("deployment.all");
    // The exact count shows that polling stops at the deciding answer and does not ask once more.
    EXPECT_EQ(polls.size(), c.pollCount) << c.name;
    for (const auto& p : polls)
      EXPECT_EQ(p.query, "applicationId=a1") << c.name;
  }
}

TEST(WaitDeploy, ComposeAndDeadlines) {
  WaitFixture f;
  f.fakePanel.on("deployment.allByCompose", closing(fake::ok(json::array({deployment("k1", "done", "2026-01-01")}))));
  // A wait with no time left fails before the first poll.
  for (auto timeout : {0s, -5s}) {
    Err err = waitDeploy(f.panel, "k1", timeout, f.stack, 5ms);
    EXPECT_EQ(err.text(), "timed out waiting for deployment");
  }
  EXPECT_EQ(f.fakePanel.callLog().size(), 0u);

  // Nothing new ever shows up: the deadline ends the wait.
  Err late = waitDeploy(f.panel, "k1", 1s, f.stack, 50ms);
  // The newest deployment is k1, the id passed as the previous one, so its "done" does not count
  // and the wait runs for the full second.
  EXPECT_EQ(late.text(), "timed out waiting for deployment");
  auto polls = f.fakePanel.calls("deployment.allByCompose");
  // The number of polls depends on timing, so the test asks for at least one and checks its query.
  ASSERT_FALSE(polls.empty());
  EXPECT_EQ(polls[0].query, "composeId=c1");

  // A huge time-out is no overflow: the first poll already ends it.
  f.fakePanel.on("deployment.allByCompose", closing(fake::ok(json::array({deployment("k2", "done", "2026-01-02")}))));
  // The reply now lists k2, which differs from the previous id k1 and is done, so the wait
  // succeeds; an empty Err converts to false.
  EXPECT_FALSE(waitDeploy(f.panel, "k1", std::chrono::seconds(INT64_MAX), f.stack, 5ms));
}

TEST(WaitDeploy, LatestDeployID) {
  WaitFixture f;
  // One reply for each of the first three lookups: a filled history, an empty one and a refusal.
  // The last two both give an empty id, so a caller cannot tell them apart.
  f.fakePanel.onSequence("deployment.all", closing({fake::ok(history()), fake::ok(json::array()), fake::status(502, "")}));
  EXPECT_EQ(latestDeployID(f.panel, f.app), "d5");
  EXPECT_EQ(latestDeployID(f.panel, f.app), "");
  EXPECT_EQ(latestDeployID(f.panel, f.app), "");
  // A kind without deployments gives an empty id before any request is made, which is why the call
  // log below still holds three entries.
  svc cache = f.app;
  cache.Kind = "redis";
  EXPECT_EQ(latestDeployID(f.panel, cache), "");
  EXPECT_EQ(f.fakePanel.callLog().size(), 3u);
}

// Everything written to standard error while `body` runs, with standard
// error on a pseudo-terminal.
template <typename Body>
std::string stderrOnTerminal(Body body) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  // The follower side can be opened only after access has been granted and the pair unlocked, so
  // these two calls come before the open.
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  int follower = open(ptsname(master), O_RDWR | O_NOCTTY);
  EXPECT_GE(follower, 0);
  // Keeps the real standard error under another descriptor, so that it can be put back once the
  // body is done.
  int saved = dup(STDERR_FILENO);
  dup2(follower, STDERR_FILENO);
  // Nothing reads the master side until the body returns, so the body must write no more than the
  // terminal can buffer; otherwise its write would block.
  body();
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(follower);
  std::string seen;
  // Without non-blocking mode the loop could wait for more input after the last byte. As it is,
  // read returns zero or an error once the buffer is drained, and either ends the loop.
  fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
    seen.append(buffer, static_cast<size_t>(n));
  close(master);
  return seen;
}

TEST(WaitDeploy, StatusLineOnlyOnATerminal) {
  WaitFixture f;
  f.fakePanel.onSequence("deployment.all", closing({fake::ok(json::array({deployment("d2", "running", "2")})),
                                                    fake::ok(json::array({deployment("d2", "done", "2")}))}));
  // Declared outside the lambda because stderrOnTerminal hands back just the captured text, not
  // the body's result.
  Err err;
  std::string seen = stderrOnTerminal([&] { err = waitDeploy(f.panel, "d1", 60s, f.app, 5ms); });
  EXPECT_FALSE(err);
  // Carriage return plus the terminal sequence that clears to the end of the line: each update
  // overwrites the one before it on the same line.
  const std::string erase = "\r\033[K";
  // rfind with position 0 can match only at the start, so this is a prefix check: the line appears
  // before a status is known, and the status in brackets joins it after the first poll.
  EXPECT_EQ(seen.rfind(erase + "waiting for the deployment of shop/api 0s", 0), 0u) << seen;
  EXPECT_NE(seen.find(erase + "waiting for the deployment of shop/api (running) 0s"), std::string::npos) << seen;
  // The line is cleared at the end, and nothing else is written.
  ASSERT_GE(seen.size(), erase.size());
  EXPECT_EQ(seen.substr(seen.size() - erase.size()), erase);
  EXPECT_EQ(seen.find('\n'), std::string::npos);
}

}  // namespace
