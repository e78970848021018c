// Deployment logs and container logs end to end: the built program against
// a fake panel with scripted WebSocket streams in front of it.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

#include "support/catalogue_fixture.h"
#include "support/event.h"
#include "support/log_peer.h"

namespace {

using json = nlohmann::json;
using fake::call;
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

// Ctrl-C ends `svc redeploy --follow` as it ends `logs`, both while it
// waits for the new deployment and while its log is shown; the deployment
// goes on in the panel, and the error says so.
TEST(DeploymentLog, CtrlCEndsTheFollowing) {
  const json before = json::array({deployment("d1", "done", "2026-01-01")});
  const json started = json::array({deployment("d2", "running", "2026-01-02"), deployment("d1", "done", "2026-01-01")});
  struct Case {
    std::string name;
    json listing;   // deployment.all once the action is sent
    size_t ctrlCAt; // the listing call that Ctrl-C follows; 0: the first line of the log
    std::string out;  // after the heading
  };
  const std::string error =
      "  error: interrupted: the panel's deployment goes on by itself; its log is in the panel\n";
  const std::vector<Case> cases = {
      {"while the log is shown", started, 0, "building\n" + error},
      // The first listing tells the deployment before the action apart; the
      // second is the wait's first look.
      {"while waiting for the deployment", before, 2, error},
  };
  for (const auto& c : cases) {
    LogFixture f;
    fake::Event reached;
    std::atomic<size_t> listings{0};
    f.panel.onCall("deployment.all", [&](const fake::Recorded&) {
      const size_t n = ++listings;
      if (n == c.ctrlCAt)
        reached.notify();
      return fake::ok(n == 1 ? before : c.listing);
    });
    f.panel.on("application.redeploy", fake::ok(true));
    f.peer.on("/listen-deployment", {send("building\n"), call([&] { reached.notify(); })});
    fake::Running running = f.box.start({"svc", "redeploy", "prod", "shop/api", "--wait", "--follow"});
    EXPECT_TRUE(reached.wait()) << c.name;
    running.signal(SIGINT);
    fake::RunResult r = running.wait();
    // The log's line was sent before the signal, but whether the program had
    // read it by then is the machine's timing: with it or without, the
    // error comes last.
    EXPECT_TRUE(r.out == f.heading() + c.out || r.out == f.heading() + error) << c.name << "\n" << r.out;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 130) << c.name;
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

namespace {

// `count` containers named api-0, api-1, ...
json manyContainers(size_t count) {
  json list = json::array();
  for (size_t i = 0; i < count; ++i)
    list.push_back({{"containerId", "c" + std::to_string(i)}, {"name", "api-" + std::to_string(i)}, {"state", "running"}});
  return list;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// Run the built program in `box` with `args` under a limit of `files`
// open descriptors.
fake::RunResult runWithFiles(const fake::Sandbox& box, int files, std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", "ulimit -n " + std::to_string(files) + "; exec \"$0\" \"$@\"", VANTOREL_BIN});
  return box.runWith("/bin/sh", args);
}

// Many streams share one pool of at most --parallel streams, panels and
// containers together, under few descriptors.
TEST(ContainerLogs, StreamsShareOnePool) {
  struct Case {
    std::string name;
    size_t panels, containers;
    std::vector<std::string> options;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"one panel followed", 1, 100, {"--follow", "--parallel", "4"},
       "following 4 of 100 streams at once (--parallel 4)\n"},
      {"three panels followed", 3, 40, {"--follow", "--parallel", "5"},
       "following 5 of 120 streams at once (--parallel 5)\n"},
      {"three panels read", 3, 40, {"--parallel", "5"}, ""},
      {"fewer streams than the pool", 1, 3, {"--follow", "--parallel", "4"}, ""},
      {"300 panels followed", 300, 1, {"--follow", "--parallel", "32"},
       "following 32 of 300 streams at once (--parallel 32)\n"},
  };
  for (const auto& c : cases) {
    // Every panel of the registry at one address: the peer sees every stream.
    LogFixture f;
    f.panel.on("docker.getContainersByAppNameMatch", fake::ok(manyContainers(c.containers)));
    f.peer.on("/docker-container-logs", {send("hello\n"), closeWith(1000)});
    std::vector<std::vector<std::string>> registry;
    for (size_t p = 0; p < c.panels; ++p)
      registry.push_back({"p" + std::to_string(p), f.peer.url(), fake::kPanelKey});
    f.box.writePanels(registry);
    // Hundreds of requests reach the fake at once: only a hang may reach
    // the time limit of each (the sandbox's 5 s is within a loaded
    // machine's reach under the sanitizers).
    std::vector<std::string> args = {"logs", "all", "shop/api", "--http-timeout", "60"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    fake::RunResult r = runWithFiles(f.box, c.panels > 100 ? 256 : 64, args);
    std::string errors;
    for (const std::string& line : linesOf(r.out))
      if (line.find("error:") != std::string::npos)
        errors += line + "\n";
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err << errors;
    EXPECT_EQ(r.err, c.err) << c.name;
    size_t shown = 0;
    for (const std::string& line : linesOf(r.out))
      shown += line.find("hello") != std::string::npos;
    EXPECT_EQ(shown, c.panels * c.containers) << c.name;
    EXPECT_EQ(f.peer.upgrades().size(), c.panels * c.containers) << c.name;
    EXPECT_LE(f.peer.mostAtOnce(), std::stoul(c.options.back())) << c.name;
    EXPECT_GE(f.peer.mostAtOnce(), 1u) << c.name;
  }
}

// Names and addresses from outside reach the terminal only made safe.
TEST(ContainerLogs, NamesAreMadeSafe) {
  const std::string evil = "api\x1b[2J\x1b]0;owned\x07\xc2\x9b";
  struct Case {
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {{{"logs", "prod", "shop/api"}}, {{"logs", "prod", "shop/api", "--follow"}}};
  for (const auto& c : cases) {
    LogFixture f;
    f.panel.on("docker.getContainersByAppNameMatch",
               fake::ok(json::array({{{"containerId", "c1"}, {"name", evil}, {"state", "running"}},
                                     {{"containerId", "c2"}, {"name", "plain"}, {"state", "running"}}})));
    f.peer.on("/docker-container-logs", {send("text\n"), closeWith(1000)});
    fake::RunResult r = f.box.run(c.args);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = linesOf(r.out.substr(f.heading().size()));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"api\\x1b[2J\\x1b]0;owned\\x07\\u009b | text", "plain | text"}));
  }
}

// A password in a panel's address is hidden in the heading and in errors.
TEST(ContainerLogs, AddressPasswordIsHidden) {
  struct Case {
    std::vector<std::string> args;
    fake::Script script;
    std::string out;  // URL: the masked address
    int status;
  };
  const std::vector<Case> cases = {
      {{"logs", "prod", "shop/api"}, {send("fine\n"), closeWith(1000)}, "\n== prod (URL)\nfine\n", 0},
      {{"logs", "prod", "shop/api"},
       {drop()},
       "\n== prod (URL)\n  error: GET \"URL/docker-container-logs?containerId=abc123&tail=100&since=all&search=&"
       "runType=native\": connection closed without a close frame\n",
       1},
      {{"logs", "prod", "shop/api", "--follow"},
       {drop()},
       "\n== prod (URL)\n  error: GET \"URL/docker-container-logs?containerId=abc123&tail=100&since=all&search=&"
       "runType=native\": connection closed without a close frame\n",
       1},
      {{"logs", "prod", "shop/api", "--json"},
       {drop()},
       "[\n  {\n    \"error\": \"GET \\\"URL/docker-container-logs?containerId=abc123\\u0026tail=100\\u0026since=all"
       "\\u0026search=\\u0026runType=native\\\": connection closed without a close frame\",\n    \"panel\": "
       "\"prod\"\n  }\n]\n",
       1},
  };
  for (const auto& c : cases) {
    LogFixture f;
    const std::string address = "http://admin:s3cr3t-pw@" + f.peer.url().substr(7);
    f.box.writePanels({{"prod", address, fake::kPanelKey}});
    f.panel.on("docker.getContainersByAppNameMatch", fake::ok(containers("api-a1.1")));
    f.peer.on("/docker-container-logs", c.script);
    fake::RunResult r = f.box.run(c.args);
    std::string out = c.out;
    for (size_t at = out.find("URL"); at != std::string::npos; at = out.find("URL"))
      out.replace(at, 3, "http://admin:***@" + f.peer.url().substr(7));
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ((r.out + r.err).find("s3cr3t"), std::string::npos);
  }
}

// Without --follow a stream ends once its tail has come, even while lines
// keep coming.
TEST(ContainerLogs, TailEndsTheReading) {
  fake::Script endless;
  for (int i = 0; i < 40; ++i) {
    endless.push_back(send("line " + std::to_string(i) + "\n"));
    endless.push_back(pause(150));
  }
  struct Case {
    std::vector<std::string> args;
    fake::Script script;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"logs", "prod", "shop/api", "--tail", "3"}, endless, "line 0\nline 1\nline 2\n"},
      {{"logs", "prod", "shop/api", "--tail", "2"}, {send("a\nb\nc\nd\n")}, "a\nb\n"},
      {{"logs", "prod", "shop/api", "--tail", "5", "--json"},
       {send("a\nb\n")},
       "[\n  {\n    \"line\": \"a\",\n    \"panel\": \"prod\"\n  },\n  {\n    \"line\": \"b\",\n    \"panel\": "
       "\"prod\"\n  }\n]\n"},
  };
  for (const auto& c : cases) {
    LogFixture f;
    f.panel.on("docker.getContainersByAppNameMatch", fake::ok(containers("api-a1.1")));
    f.peer.on("/docker-container-logs", c.script);
    fake::RunResult r = f.box.run(c.args);
    const bool asJSON = c.args.back() == "--json";
    EXPECT_EQ(r.out, (asJSON ? "" : f.heading()) + c.out);
    EXPECT_EQ(r.status, 0);
  }
}

// Without --follow and without a tail a stream that keeps talking ends at
// the request time limit.
TEST(ContainerLogs, TimeLimitEndsTheReading) {
  fake::Script endless;
  for (int i = 0; i < 200; ++i) {
    endless.push_back(send("line\n"));
    endless.push_back(pause(150));
  }
  LogFixture f;
  f.panel.on("docker.getContainersByAppNameMatch", fake::ok(containers("api-a1.1")));
  f.peer.on("/docker-container-logs", endless);
  fake::RunResult r = f.box.run({"logs", "prod", "shop/api", "--tail", "0", "--http-timeout", "2"});
  EXPECT_EQ(r.status, 0);
  // All 200 lines would take 30 seconds.
  EXPECT_LT(linesOf(r.out).size(), 150u);
}

// Several panels without --follow: their output in registry order, each
// panel's error after its output, JSON as one array.
TEST(ContainerLogs, TwoPanelsInOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // A, B: the headings
    int status;
  };
  const std::vector<Case> cases = {
      {{"logs", "all", "shop/api"}, "Aa1\na2\na3\nB  error: the panel closed the log stream: gone (code 4001)\n", 1},
      {{"logs", "all", "shop/api", "--json"},
       "[\n  {\n    \"line\": \"a1\",\n    \"panel\": \"a\"\n  },\n  {\n    \"line\": \"a2\",\n    \"panel\": \"a\"\n"
       "  },\n  {\n    \"line\": \"a3\",\n    \"panel\": \"a\"\n  },\n  {\n    \"error\": \"the panel closed the log "
       "stream: gone (code 4001)\",\n    \"panel\": \"b\"\n  }\n]\n",
       1},
  };
  for (const auto& c : cases) {
    TwoPanels f;
    // b ends long before a has said everything.
    f.peerA.on("/docker-container-logs", {send("a1\n"), pause(300), send("a2\n"), pause(300), send("a3\n"),
                                          closeWith(1000)});
    f.peerB.on("/docker-container-logs", {closeWith(4001, "gone")});
    fake::RunResult r = f.box.run(c.args);
    std::string out = c.out;
    if (out[0] == 'A') {
      out.replace(out.find('B'), 1, fake::heading("b", f.peerB.url()));
      out.replace(0, 1, fake::heading("a", f.peerA.url()));
    }
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.status, c.status);
  }
}

// Without --follow a later panel's output waits for its turn within a
// fixed amount of memory, not as a whole log: its reading waits, so its peer
// gets to send only what that memory and the sockets' buffers take before
// the earlier panel is done. (bench/log_memory.sh measures the peak.)
TEST(ContainerLogs, LaterPanelsWaitWithinBounds) {
  TwoPanels f;
  // 64 lines of 1 MiB from b while a is still reading.
  const std::string big(1 << 20, 'x');
  fake::Script flood;
  for (int i = 0; i < 64; ++i)
    flood.push_back(send(big.substr(0, big.size() - 1) + "\n"));
  flood.push_back(closeWith(1000));
  f.peerB.on("/docker-container-logs", flood);
  // a talks for three seconds, never idle for long, and notes how far b got
  // before it ends.
  std::atomic<size_t> bSentBeforeA{0};
  f.peerA.on("/docker-container-logs", {send("a1\n"), pause(1000), send("a2\n"), pause(1000), send("a3\n"),
                                        pause(1000), send("a4\n"),
                                        call([&] { bSentBeforeA = f.peerB.sent(); }), closeWith(1000)});
  fake::RunResult r = f.box.run({"logs", "all", "shop/api", "--tail", "1000", "--http-timeout", "120"});
  EXPECT_EQ(r.status, 0);
  std::string expected = fake::heading("a", f.peerA.url()) + "a1\na2\na3\na4\n" + fake::heading("b", f.peerB.url());
  for (int i = 0; i < 64; ++i)
    expected += big.substr(0, big.size() - 1) + "\n";
  EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes, not " << expected.size() << ": "
                                 << r.out.substr(0, 120) << "\n" << r.err;
  // 4 MiB may wait in the program; the loopback sockets take at most some
  // 36 MiB more (their largest buffers on Linux). Holding everything would
  // let all 64 through in a fraction of a second.
  EXPECT_LT(bSentBeforeA.load(), 48u);
}

// Ctrl-C ends a reading at once: the JSON array is closed, and the exit
// status is that of what was seen.
TEST(ContainerLogs, InterruptEndsTheReading) {
  struct Case {
    std::string name;
    std::vector<std::string> options;
    bool bFails;                     // b's containers cannot be listed
    std::vector<std::string> until;  // what the output shows before Ctrl-C
    std::string out;    // "": the lines "a | from a" and "b | from b" in any order
    int status;
  };
  const std::vector<Case> cases = {
      // Both streams are open before Ctrl-C (on a slow machine b's can begin
      // before a's containers are even listed).
      {"text, all fine", {"--follow"}, false, {"from a", "from b"}, "", 0},
      {"json, all fine", {"--follow", "--json", "--parallel", "1"}, false, {"from a"},
       "[\n  {\n    \"line\": \"from a\",\n    \"panel\": \"a\"\n  }\n]\n", 0},
      // One at a time: b's containers are asked for before a's stream starts.
      {"json, b failed", {"--follow", "--json", "--parallel", "1"}, true, {"from a"},
       "[\n  {\n    \"line\": \"from a\",\n    \"panel\": \"a\"\n  },\n  {\n    \"error\": \"500 Internal "
       "Server Error: {}\",\n    \"panel\": \"b\"\n  }\n]\n",
       1},
      // Without --follow: a stream that keeps talking, ended by Ctrl-C long
      // before its time limit.
      {"json, not followed", {"--json", "--tail", "0", "--parallel", "1"}, false, {"from a"}, "[\n  {\n    \"line\": "
       "\"from a\",\n    \"panel\": \"a\"\n  }\n]\n", 0},
  };
  for (const auto& c : cases) {
    TwoPanels f;
    fake::Script talking = {send("from a\n")};
    for (int i = 0; i < 600; ++i) {
      talking.push_back(pause(100));
      talking.push_back(send("again\n"));
    }
    f.peerA.on("/docker-container-logs", talking);
    f.peerB.on("/docker-container-logs", {send("from b\n")});
    if (c.bFails)
      f.panelB.on("docker.getContainersByAppNameMatch", fake::status(500, "{}"));
    // Start following, wait (at most a minute) until the output shows what
    // it should, then Ctrl-C; a stuck run is killed after two minutes.
    std::string shown;
    for (const std::string& text : c.until)
      shown += "grep -q '" + text + "' out && ";
    std::string script =
        "\"$0\" logs all shop/api \"$@\" >out 2>err & p=$!\n"
        "( sleep 120; kill -KILL $p ) >/dev/null 2>&1 & guard=$!\n"
        "i=0; until { " + shown + "true; } || [ $i -ge 600 ]; do sleep 0.1; i=$((i+1)); done\n"
        "kill -INT $p; wait $p; s=$?; kill $guard 2>/dev/null; exit $s\n";
    std::vector<std::string> args = {"-c", script, VANTOREL_BIN};
    args.insert(args.end(), c.options.begin(), c.options.end());
    fake::RunResult r = f.box.runWith("/bin/sh", args);
    std::ifstream file(f.box.dir() + "/out");
    std::stringstream out;
    out << file.rdbuf();
    // What came after a's first line depends on how soon Ctrl-C came.
    if (c.out.empty()) {
      std::vector<std::string> lines;
      for (const std::string& line : linesOf(out.str()))
        if (line.find("again") == std::string::npos)
          lines.push_back(line);
      std::sort(lines.begin(), lines.end());
      EXPECT_EQ(lines, (std::vector<std::string>{"a | from a", "b | from b"})) << c.name;
    } else {
      json records = json::parse(out.str(), nullptr, false);
      ASSERT_TRUE(records.is_array()) << c.name << ": " << out.str();
      json seen = json::array();
      for (const json& rec : records)
        if (rec.value("line", "") != "again")
          seen.push_back(rec);
      EXPECT_EQ(seen, json::parse(c.out)) << c.name;
      EXPECT_EQ(out.str().substr(out.str().size() - 4), "}\n]\n") << c.name;
    }
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

}  // namespace
