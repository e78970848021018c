// Hostile log-stream peers: frames that break the WebSocket protocol, a
// message above the limit, texts that echo the key, peers that keep the TCP
// connection open after all that, a log that never stops talking, Ctrl-C
// while a stream is set up, and too few file descriptors. Through `listen`
// where the stream's outcome matters, through the built program where its
// output and exit status do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "http/websocket.h"
#include "support/catalogue_fixture.h"
#include "support/log_peer.h"

namespace {

using json = nlohmann::json;
using fake::closeWith;
using fake::frameHeader;
using fake::hold;
using fake::pause;
using fake::raw;
using fake::send;
using Clock = std::chrono::steady_clock;

const std::string kContainerQuery = "/docker-container-logs?containerId=abc123&tail=100&since=all&search=&runType=native";
const std::string kBrokeProtocol = "the peer broke the WebSocket protocol: ";
const std::string kTooBig = "a message larger than 4 MiB (the limit of a stream message)";

// A close frame with `code` and `reason`.
std::string closeFrame(int code, const std::string& reason) {
  const std::string payload = std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)} + reason;
  return frameHeader(8, payload.size()) + payload;
}

// Peers that break the protocol, then keep the connection open.
struct Violation {
  std::string name;
  fake::Script script;
  std::string error;  // after "GET URL: "
};

std::vector<Violation> violations() {
  return {
      {"a frame declaring 2^63 bytes", {raw(frameHeader(1, uint64_t(1) << 63)), hold()}, kTooBig},
      {"a length not in its shortest form",
       {raw(frameHeader(1, 0, 0x81).substr(0, 1) + std::string("\x7e\x00\x05", 3) + "hello"), hold()},
       kBrokeProtocol + "a frame length that is invalid or not in its shortest form"},
      {"a masked frame from the server",
       {raw(std::string("\x81\x85", 2) + "mask" + "hello"), hold()},
       kBrokeProtocol + "a masked frame (a server's frames are never masked)"},
      {"RSV1 set, no extension agreed",
       {raw(frameHeader(1, 2, 0xC1) + "hi"), hold()},
       kBrokeProtocol + "a frame with reserved bits set (no extension was agreed)"},
      {"text that is not UTF-8", {raw(frameHeader(1, 2) + "\xff\xfe"), hold()}, kBrokeProtocol + "text that is not valid UTF-8"},
      {"a close code no peer may send", {raw(closeFrame(1005, "")), hold()}, kBrokeProtocol + "a close frame with an invalid code"},
      {"a message sent above the limit", {send(std::string(vantorel::kStreamMessageMax + 1, 'x')), hold()}, kTooBig},
  };
}

// A stream of `peer` read through `listen`: read to its end when `follow`,
// else until it has been idle for `idle`, as `logs` does. The cases that
// end with the peer's doing give an idleness only a hang reaches, so that
// a slow machine never ends them early.
struct Listened {
  vantorel::Result<vantorel::StreamEnd> result;
  std::string text;
};
Listened listenTo(const std::string& url, bool follow,
                  std::chrono::milliseconds idle = std::chrono::seconds(60)) {
  vantorel::Request request;
  request.method = "GET";
  request.url = url;
  request.headers = {"X-Api-Key: " + fake::kPanelKey};
  Listened got;
  vantorel::StreamHandlers handlers;
  handlers.text = [&](const std::string& message) { got.text += message; };
  if (!follow)
    handlers.idleDone = [] { return true; };
  handlers.idle = handlers.firstIdle = idle;
  got.result = vantorel::listen(request, handlers);
  return got;
}

// A message whose pieces arrive over longer than the idle time is the peer
// talking: without --follow it is read whole, not cut off as idleness.
TEST(StreamPeers, SlowMessageIsNotIdleness) {
  fake::Panel panel;
  fake::LogPeer peer(panel, fake::kPanelKey);
  // 20 pieces 200 ms apart: 4 s in all, against an idle time of 3 s.
  fake::Script script = {send("before\n"), raw(frameHeader(1, 5, 0x01) + "piece")};
  std::string whole = "piece";
  for (int i = 0; i < 20; ++i) {
    script.push_back(pause(200));
    script.push_back(raw(frameHeader(0, 5, i == 19 ? 0x80 : 0x00) + "piece"));
    whole += "piece";
  }
  script.push_back(hold());
  peer.on("/slow", script);
  const Listened got = listenTo(peer.url() + "/slow", false, std::chrono::seconds(3));
  EXPECT_FALSE(got.result.err) << got.result.err.text();
  EXPECT_EQ(got.text, "before\n" + whole);
}

// Whatever the peer does after breaking the protocol, the stream fails at
// once with what it did, followed or not.
TEST(StreamPeers, ProtocolViolationsFailTheStream) {
  fake::Panel panel;
  fake::LogPeer peer(panel, fake::kPanelKey);
  const std::string url = peer.url() + "/docker-container-logs";
  for (const auto& c : violations())
    for (bool follow : {false, true}) {
      fake::Script script = {send("before\n")};
      script.insert(script.end(), c.script.begin(), c.script.end());
      peer.on("/docker-container-logs", script);
      const Listened got = listenTo(url, follow);
      EXPECT_EQ(got.text, "before\n") << c.name;
      EXPECT_EQ(got.result.err.text(), "GET \"" + url + "\": " + c.error) << c.name << (follow ? ", followed" : "");
      EXPECT_TRUE(got.result.err.unanswered()) << c.name;
    }
}

// A close frame is the peer's last word even when it keeps the connection
// open; a password in the address never shows in an error.
TEST(StreamPeers, CloseThenHoldAndPasswordInTheAddress) {
  fake::Panel panel;
  fake::LogPeer peer(panel, fake::kPanelKey);
  peer.on("/closing", {send("last\n"), raw(closeFrame(4000, "oops")), hold()});
  for (bool follow : {false, true}) {
    const Listened got = listenTo(peer.url() + "/closing", follow);
    EXPECT_EQ(got.text, "last\n");
    EXPECT_FALSE(got.result.err) << got.result.err.text();
    EXPECT_TRUE(got.result.value.closedByPeer);
    EXPECT_EQ(got.result.value.closeCode, 4000);
    EXPECT_EQ(got.result.value.closeReason, "oops");
  }

  peer.on("/broken", {send("x"), raw(frameHeader(1, 2, 0xC1) + "hi"), hold()});
  const std::string address = peer.url().substr(std::string("http://").size());
  const Listened got = listenTo("http://admin:secret-pw@" + address + "/broken", false);
  EXPECT_EQ(got.result.err.text(), "GET \"http://admin:***@" + address + "/broken\": " + kBrokeProtocol +
                                       "a frame with reserved bits set (no extension was agreed)");
}

json containers(int count) {
  json list = json::array();
  for (int i = 0; i < count; ++i)
    list.push_back({{"containerId", i == 0 ? "abc123" : "c" + std::to_string(i)},
                    {"name", "api-a1." + std::to_string(i + 1)},
                    {"state", "running"},
                    {"status", "Up"}});
  return list;
}

json deployment(const std::string& id, const std::string& status) {
  return {{"deploymentId", id},
          {"status", status},
          {"createdAt", id == "d1" ? "2026-01-01" : "2026-01-02"},
          {"title", "t"},
          {"logPath", "/etc/dokploy/logs/api/" + id + ".log"}};
}

// The catalogue behind a log peer, registered as "prod" at the peer.
struct StreamFixture {
  fake::Panel panel;
  fake::LogPeer peer{panel, fake::kPanelKey};
  fake::Sandbox box;
  explicit StreamFixture(int containerCount = 1) {
    panel.seedProjects(services_test::catalogue());
    panel.on("docker.getContainersByAppNameMatch", fake::ok(containers(containerCount)));
    box.writePanels({{"prod", peer.url(), fake::kPanelKey}});
  }
  std::string heading() const { return fake::heading("prod", peer.url()); }
  // A redeploy whose new deployment d2 runs `runs` polls, then is done.
  void redeploying(int runs) {
    const json before = json::array({deployment("d1", "done")});
    const json running = json::array({deployment("d2", "running"), deployment("d1", "done")});
    const json done = json::array({deployment("d2", "done"), deployment("d1", "done")});
    std::vector<fake::Reply> listings = {fake::ok(before)};
    for (int i = 0; i < runs; ++i)
      listings.push_back(fake::ok(running));
    listings.push_back(fake::ok(done));
    panel.onSequence("deployment.all", listings);
    panel.on("application.redeploy", fake::ok(true));
  }
};

// `logs` ends with an error for the stream, worded for what the peer did,
// with the key masked, followed or not.
TEST(StreamPeers, LogsEndToEnd) {
  const std::string rsv1 = frameHeader(1, 2, 0xC1) + "hi";
  const std::string refusal = "bad key " + fake::kPanelKey + " given";
  struct Case {
    std::string name;
    fake::Script script;
    std::string out;  // after the heading; URL stands for the stream's address
  };
  const std::vector<Case> cases = {
      {"a protocol violation after a line",
       {send("ok\n"), raw(rsv1), hold()},
       "ok\n  error: GET \"URL\": " + kBrokeProtocol + "a frame with reserved bits set (no extension was agreed)\n"},
      {"a message above the limit", {send(std::string(5 << 20, 'x')), hold()}, "  error: GET \"URL\": " + kTooBig + "\n"},
      {"a close reason that echoes the key",
       {send(""), raw(closeFrame(4001, "no access for " + fake::kPanelKey)), hold()},
       "  error: the panel closed the log stream: no access for *** (code 4001)\n"},
      {"a refusal that echoes the key",
       {raw("HTTP/1.1 403 Forbidden\r\nContent-Length: " + std::to_string(refusal.size()) +
            "\r\nConnection: close\r\n\r\n" + refusal),
        hold()},
       "  error: GET \"URL\": 403 Forbidden: bad key *** given\n"},
  };
  for (const auto& c : cases)
    for (bool follow : {false, true}) {
      StreamFixture f;
      f.peer.on("/docker-container-logs", c.script);
      std::vector<std::string> args = {"logs", "prod", "shop/api"};
      if (follow)
        args.push_back("--follow");
      fake::RunResult r = f.box.run(args);
      std::string out = c.out;
      if (size_t at = out.find("URL"); at != std::string::npos)
        out.replace(at, 3, f.peer.url() + kContainerQuery);
      EXPECT_EQ(r.out, f.heading() + out) << c.name << (follow ? ", followed" : "");
      EXPECT_EQ(r.err, "") << c.name;
      EXPECT_EQ(r.status, 1) << c.name;
    }
}

// A deployment followed while it is redeployed: a stream that breaks the
// protocol is named as such, and the wait goes on without it.
TEST(StreamPeers, DeployFollowNamesTheViolation) {
  StreamFixture f;
  f.redeploying(1);
  f.peer.on("/listen-deployment", {send("building\n"), raw(frameHeader(1, 2) + "\xff\xfe"), hold()});
  fake::RunResult r = f.box.run({"svc", "redeploy", "prod", "shop/api", "--wait", "--follow"});
  EXPECT_EQ(r.err, "note: prod: log not shown: GET \"" + f.peer.url() +
                       "/listen-deployment?logPath=%2Fetc%2Fdokploy%2Flogs%2Fapi%2Fd2.log\": " + kBrokeProtocol +
                       "text that is not valid UTF-8\n");
  EXPECT_NE(r.out.find("building\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
}

// --timeout holds while the log talks without a pause; a timeout too large
// for the clock means "as long as it takes", not "at once".
TEST(StreamPeers, DeployFollowTimeLimits) {
  {
    StreamFixture f;
    f.redeploying(1000);
    fake::Script chatty;
    for (int i = 0; i < 1000; ++i) {
      chatty.push_back(send("tick\n"));
      chatty.push_back(pause(100));
    }
    f.peer.on("/listen-deployment", chatty);
    const auto began = Clock::now();
    fake::RunResult r = f.box.run({"svc", "redeploy", "prod", "shop/api", "--wait", "--follow", "--timeout", "6"});
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(60));  // the log goes on for 100 s
    EXPECT_NE(r.out.find("tick\n  error: timed out waiting for deployment\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
  }
  {
    StreamFixture f;
    f.redeploying(1);
    f.peer.on("/listen-deployment", {send("building\n")});
    fake::RunResult r =
        f.box.run({"svc", "redeploy", "prod", "shop/api", "--wait", "--follow", "--timeout", "9300000000"});
    EXPECT_NE(r.out.find("building\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("timed out"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
}

// Ctrl-C ends `logs --follow` at once, wherever its streams are: an upgrade
// the peer never answers (the request time limit here is a minute), a
// stream open and silent.
TEST(StreamPeers, InterruptEndsAFollowAtOnce) {
  const std::vector<fake::Script> scripts = {{hold()}, {send("line\n")}};
  for (const auto& script : scripts) {
    StreamFixture f(2);
    f.box.setEnv("VANTOREL_HTTP_TIMEOUT", "60");
    f.peer.on("/docker-container-logs", script);
    fake::RunResult r;
    std::thread run([&] {
      r = f.box.runWith("/bin/sh", {"-c", "\"$0\" \"$@\" & echo $! > pid; wait $!", VANTOREL_BIN, "logs", "prod",
                                    "shop/api", "--follow"});
    });
    // Interrupt once both streams are being set up.
    for (int i = 0; i < 400 && f.peer.upgrades().size() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int pid = 0;
    std::ifstream(f.box.dir() + "/pid") >> pid;
    ASSERT_GT(pid, 0);
    const auto sent = Clock::now();
    kill(pid, SIGINT);
    run.join();
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(20));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(f.peer.upgrades().size(), 2u);
  }
}

// With too few file descriptors, the streams that get none fail saying so,
// and the program ends as usual, never by an abort.
//
// GCC says it builds for AddressSanitizer by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define BUILT_FOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BUILT_FOR_ASAN 1
#endif
#endif
TEST(StreamPeers, TooFewDescriptors) {
#ifdef BUILT_FOR_ASAN
  // The sanitizers' own checks need descriptors (UBSan probes memory through
  // a pipe): out of them, it reports its own failure instead of ours.
  GTEST_SKIP() << "a run out of descriptors is tested in the plain build";
#endif
  StreamFixture f(12);
  f.peer.on("/docker-container-logs", {send("line\n"), pause(4000), closeWith(1000)});
  fake::RunResult r = f.box.runWith(
      "/bin/sh", {"-c", "ulimit -n 40; exec \"$0\" \"$@\"", VANTOREL_BIN, "logs", "prod", "shop/api", "--follow"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("no file descriptor left (ulimit -n 40)"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.find("Couldn't connect"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace
