// Deployment logs and container logs end to end: the built program against
// a fake panel with scripted WebSocket streams in front of it.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/catalogue_fixture.h"
#include "support/log_peer.h"

namespace {

using json = nlohmann::json;
using fake::closeWith;
using fake::drop;
using fake::pause;
using fake::send;
using services_test::catalogue;

json deployment(const std::string& id, const std::string& status, const std::string& createdAt) {
  return {{"deploymentId", id},
          {"status", status},
          {"createdAt", createdAt},
          {"title", "t"},
          {"logPath", "/etc/dokploy/logs/api/" + id + ".log"}};
}

// A catalogue panel behind a log peer, registered as "prod" at the peer's
// address with `key` (the peer wants fake::kPanelKey).
struct LogFixture {
  fake::Panel panel;
  fake::LogPeer peer{panel, fake::kPanelKey};
  fake::Sandbox box;
  explicit LogFixture(const std::string& key = fake::kPanelKey) {
    panel.seedProjects(catalogue());
    box.writePanels({{"prod", peer.url(), key}});
  }
  std::string heading() const { return fake::heading("prod", peer.url()); }
};

TEST(DeploymentLog, Streams) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<fake::Reply> listings;  // deployment.all, one answer per call, the last repeats
    fake::Script script;
    std::string key;
    std::string out;  // after the heading
    int status;
  };
  const json finished = json::array({deployment("d1", "error", "2026-01-01"), deployment("d0", "done", "2025-12-01")});
  const json running = json::array({deployment("d1", "running", "2026-01-01")});
  const json done = json::array({deployment("d1", "done", "2026-01-01")});
  const std::vector<Case> cases = {
      {"finished, lines cut across messages",
       {"deployments", "prod", "shop/api", "--log"},
       {fake::ok(finished)},
       {send("Build st"), send("arted\r\nstep 1\nfail"), send("ed\n")},
       fake::kPanelKey,
       "Build started\nstep 1\nfailed\n",
       0},
      {"an older one by id, a last line without its end",
       {"deployments", "prod", "shop/api", "--log", "d0"},
       {fake::ok(finished)},
       {send("old\nlast")},
       fake::kPanelKey,
       "old\nlast\n",
       0},
      {"running, then done",
       {"deployments", "prod", "shop/api", "--log"},
       {fake::ok(running), fake::ok(running), fake::ok(done)},
       {send("one\n"), pause(1800), send("two\n")},
       fake::kPanelKey,
       "one\ntwo\n",
       0},
      {"a stream that never sends ends when idle",
       {"deployments", "prod", "shop/api", "--log"},
       {fake::ok(finished)},
       {},
       fake::kPanelKey,
       "",
       0},
      {"a refused key",
       {"deployments", "prod", "shop/api", "--log"},
       {fake::ok(finished)},
       {send("never seen\n")},
       "other-key",
       "  error: the panel closed the log stream without sending anything; is the API key still valid?\n",
       1},
      {"a dropped connection",
       {"deployments", "prod", "shop/api", "--log"},
       {fake::ok(running)},
       {send("x\n"), drop()},
       fake::kPanelKey,
       "x\n  error: GET \"URL/listen-deployment?logPath=%2Fetc%2Fdokploy%2Flogs%2Fapi%2Fd1.log\": connection closed "
       "without a close frame\n",
       1},
      {"closed with an error code",
       {"deployments", "prod", "shop/api", "--log"},
       {fake::ok(finished)},
       {closeWith(4000, "Invalid log path")},
       fake::kPanelKey,
       "  error: the panel closed the log stream: Invalid log path (code 4000)\n",
       1},
      {"an unknown id",
       {"deployments", "prod", "shop/api", "--log", "d9"},
       {fake::ok(finished)},
       {},
       fake::kPanelKey,
       "  error: no deployment d9 of shop/api\n",
       1},
  };
  for (const auto& c : cases) {
    LogFixture f(c.key);
    f.panel.onSequence("deployment.all", c.listings);
    f.peer.on("/listen-deployment", c.script);
    fake::RunResult r = f.box.run(c.args);
    std::string out = c.out;
    for (size_t at = out.find("URL"); at != std::string::npos; at = out.find("URL"))
      out.replace(at, 3, f.peer.url());
    EXPECT_EQ(r.out, f.heading() + out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    for (const auto& up : f.peer.upgrades()) {
      EXPECT_EQ(up.path, "/listen-deployment") << c.name;
      EXPECT_EQ(up.key, c.key) << c.name;
      EXPECT_EQ(up.query.find(c.key), std::string::npos) << c.name;
    }
  }
}

TEST(DeploymentLog, AsJSON) {
  LogFixture f;
  f.panel.on("deployment.all", fake::ok(json::array({deployment("d1", "done", "2026-01-01")})));
  f.peer.on("/listen-deployment", {send("plain <line>\n2026-01-02T03:04:05.123Z stamped\n")});
  fake::RunResult r = f.box.run({"deployments", "prod", "shop/api", "--log", "--json"});
  EXPECT_EQ(r.out, R"([
  {
    "line": "plain \u003cline\u003e",
    "panel": "prod"
  },
  {
    "line": "stamped",
    "panel": "prod",
    "time": "2026-01-02T03:04:05.123Z"
  }
]
)");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(f.peer.upgrades().size(), 1u);
  EXPECT_EQ(f.peer.upgrades()[0].query, "logPath=%2Fetc%2Fdokploy%2Flogs%2Fapi%2Fd1.log");
}

TEST(DeploymentLog, WhileWaiting) {
  const json before = json::array({deployment("d1", "done", "2026-01-01")});
  const json started = json::array({deployment("d2", "running", "2026-01-02"), deployment("d1", "done", "2026-01-01")});
  const json failed = json::array({deployment("d2", "error", "2026-01-02"), deployment("d1", "done", "2026-01-01")});
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {{"svc", "redeploy", "prod", "shop/api", "--wait", "--follow"},
       "building\nboom\n  error: deployment failed (id d2)\n",
       ""},
      {{"svc", "redeploy", "prod", "shop/api", "--wait", "--env", "staging"},
       "  error: deployment failed (id d2)\n",
       "see the log: vantorel deployments prod shop/api --env staging --log d2\n"},
  };
  for (const auto& c : cases) {
    LogFixture f;
    f.panel.onSequence("deployment.all", {fake::ok(before), fake::ok(started), fake::ok(failed)});
    f.panel.on("application.redeploy", fake::ok(true));
    f.peer.on("/listen-deployment", {send("building\nboom\n")});
    fake::RunResult r = f.box.run(c.args);
    EXPECT_EQ(r.out, f.heading() + c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

json containers(const std::string& name) {
  return json::array({{{"containerId", "abc123"}, {"name", name}, {"state", "running"}, {"status", "Up"}}});
}

const std::string kStamped =
    "2026-01-02T03:04:05.000000001Z started\r\n2026-01-02T03:04:06.000000001Z listening on :3000\r\n";

TEST(ContainerLogs, OnePanel) {
  LogFixture f;
  f.panel.on("docker.getContainersByAppNameMatch", fake::ok(containers("api-a1.1")));
  f.peer.on("/docker-container-logs", {send(kStamped)});
  fake::RunResult r = f.box.run({"logs", "prod", "shop/api", "--tail", "5", "--since", "10m", "--search", "on"});
  EXPECT_EQ(r.out, f.heading() + "2026-01-02T03:04:05.000000001Z started\n"
                                 "2026-01-02T03:04:06.000000001Z listening on :3000\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(f.panel.calls("docker.getContainersByAppNameMatch").at(0).query, "appName=api-a1");
  ASSERT_EQ(f.peer.upgrades().size(), 1u);
  EXPECT_EQ(f.peer.upgrades()[0].query, "containerId=abc123&tail=5&since=10m&search=on&runType=native");

  fake::RunResult asJSON = f.box.run({"logs", "prod", "shop/api", "--json"});
  EXPECT_EQ(asJSON.out, R"([
  {
    "line": "started",
    "panel": "prod",
    "time": "2026-01-02T03:04:05.000000001Z"
  },
  {
    "line": "listening on :3000",
    "panel": "prod",
    "time": "2026-01-02T03:04:06.000000001Z"
  }
]
)");
  EXPECT_EQ(f.peer.upgrades().at(1).query, "containerId=abc123&tail=100&since=all&search=&runType=native");
}

TEST(ContainerLogs, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"logs", "prod", "shop/api", "--since", "yesterday"},
       "--since must be a number followed by s, m, h or d (10m, 2h)"},
      {{"logs", "prod", "shop/api", "--search", "a'b"},
       "--search may hold only letters, digits, blanks, '.', '_' and '-' (at most 500)"},
      {{"logs", "prod", "shop/api", "--tail", "20000"}, "--tail must be a whole number from 0 to 10000"},
      {{"logs", "prod", "blog/site"}, "no containers of blog/site on this panel"},
  };
  LogFixture f;
  f.panel.on("docker.getContainersByAppNameMatch", fake::ok(json::array()));
  for (const auto& c : cases) {
    fake::RunResult r = f.box.run(c.args);
    EXPECT_EQ(r.out, f.heading() + "  error: " + c.error + "\n") << c.error;
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_TRUE(f.peer.upgrades().empty());
}

// Two panels "a" and "b", each a catalogue behind its own log peer.
struct TwoPanels {
  fake::Panel panelA, panelB;
  fake::LogPeer peerA{panelA, fake::kPanelKey}, peerB{panelB, fake::kPanelKey};
  fake::Sandbox box;
  TwoPanels() {
    for (auto* p : {&panelA, &panelB}) {
      p->seedProjects(catalogue());
      p->on("docker.getContainersByAppNameMatch", fake::ok(containers("api-a1.1")));
    }
    box.writePanels({{"a", peerA.url(), fake::kPanelKey}, {"b", peerB.url(), fake::kPanelKey}});
  }
};

TEST(ContainerLogs, TwoPanels) {
  TwoPanels f;
  f.peerA.on("/docker-container-logs", {send("from a\n")});
  f.peerB.on("/docker-container-logs", {send("from b\n")});
  fake::RunResult r = f.box.run({"logs", "all", "shop/api"});
  EXPECT_EQ(r.out, fake::heading("a", f.peerA.url()) + "from a\n" + fake::heading("b", f.peerB.url()) + "from b\n");
  EXPECT_EQ(r.status, 0);
}

TEST(ContainerLogs, FollowTwoPanels) {
  TwoPanels f;
  // Streams that end by themselves stand in for the interrupt.
  f.peerA.on("/docker-container-logs", {send("one\n"), closeWith(1000)});
  f.peerB.on("/docker-container-logs", {send("two\nthree\n"), closeWith(1000)});
  fake::RunResult r = f.box.run({"logs", "shop/api", "--follow"});
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(r.out.substr(at, end - at));
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"a | one", "b | three", "b | two"}));
  EXPECT_EQ(r.status, 0);
}

}  // namespace

namespace {

// --debug shows the upgrade like any request: its URL and status 101,
// never the key.
TEST(DeploymentLog, UpgradeIsTraced) {
  LogFixture f;
  f.panel.on("deployment.all", fake::ok(json::array({deployment("d1", "done", "2026-01-01")})));
  f.peer.on("/listen-deployment", {send("line\n")});
  fake::RunResult r = f.box.run({"deployments", "prod", "shop/api", "--log", "--debug"});
  EXPECT_EQ(r.status, 0);
  const std::string upgrade =
      "debug: GET " + f.peer.url() + "/listen-deployment?logPath=%2Fetc%2Fdokploy%2Flogs%2Fapi%2Fd1.log 101 ";
  EXPECT_NE(r.err.find(upgrade), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(fake::kPanelKey), std::string::npos);
}

}  // namespace
