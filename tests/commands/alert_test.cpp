// alert [NAME] ... end to end: a fake panel, its monitoring service, and
// local stand-ins for a webhook receiver and the Telegram Bot API.
#include <gtest/gtest.h>

#include "support/monitoring.h"
#include "support/panel_fixture.h"
#include "support/silent_listener.h"
#include "support/tls_server.h"

namespace {

using json = nlohmann::json;

// Runs the `alert` command end to end and compares its complete output and exit status with what
// the faked services should lead to. Each test starts from a `Fixture` in which the checks pass,
// then replaces the answers it is about before the run, so a finding comes from that change alone.
// Expected output is a heading plus either `kOK` with status 0 or `table(...)` with status 1. The
// request logs of the fakes then show what was called and which notifications went out.
const std::string kOK = "LEVEL  MESSAGE\nOK     all checks passed\n";

// A healthy panel: up, a catalogue without errors, active servers, a calm
// sample; the receivers record what they get.
struct Fixture : fake::PanelFixture {
  fake::Monitoring monitoring;
  // Two servers rather than one, so that each channel has its own request log and a test can tell
  // which of them was used.
  fake::Server webhook, telegram;

  // The base class and the members are built before this body runs, so `panel`, `box` and the
  // server addresses are ready for use here. A test that sets an answer again afterwards overrides
  // the healthy one.
  Fixture() {
    panel.on("settings.getDokployVersion", fake::ok("v0.30.0"));
    panel.seedProjects(json::array({fake::project(
        "p1", "shop",
        json::array({fake::environment(
            "e1", "production", {{"applications", json::array({fake::service("application", "a1", "api")})}})}))}));
    panel.on("server.all", fake::ok(json::array({{{"name", "edge"}, {"serverStatus", "active"}}})));
    monitoring.announceOn(panel);
    // The values are cpu, memory and disk in that order, each well below the default limit of 90.
    monitoring.serve(json::array({fake::sample("12.5", "40.1", "55.0")}));
    // Only `/hook` gets an answer here; the delivery test uses another path on this server as an
    // address that refuses.
    webhook.onPath("/hook", fake::status(204, ""));
    telegram.onPathCall("/", [](const fake::Recorded&) { return fake::ok({{"ok", true}}); });
    // Points the command at the local server, so its Telegram requests are recorded here and do
    // not leave the machine.
    box.setEnv("VANTOREL_TELEGRAM_API", telegram.url());
  }
  std::string hook() const { return webhook.url() + "/hook"; }
  // The run with both channels configured.
  fake::RunResult alert(std::vector<std::string> extra = {}) const {
    // The Telegram value is token and chat joined by "@": `123:ABC` ends up in the request path
    // and `42` in `chat_id`. Flags in `extra` come after these.
    std::vector<std::string> args = {"alert", "prod", "--webhook", hook(), "--telegram", "123:ABC@42"};
    args.insert(args.end(), extra.begin(), extra.end());
    return box.run(args);
  }
};

// The expected output for a run with findings, in the order given. An empty list would yield the
// header alone, which is not what a passing run prints, so callers switch to `kOK` in that case.
std::string table(const std::vector<std::string>& messages) {
  std::string out = "LEVEL  MESSAGE\n";
  for (const auto& m : messages)
    out += "ALERT  " + m + "\n";
  return out;
}

TEST(Alert, AllChecksPassSendNothing) {
  Fixture f;
  auto r = f.alert();
  EXPECT_EQ(r.out, f.heading() + kOK);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(f.webhook.requests().empty());
  EXPECT_TRUE(f.telegram.requests().empty());
  // The whole log is compared, so an additional, missing or reordered panel call fails the test.
  // The domain lookup appears once because the catalogue holds a single application.
  EXPECT_EQ(f.panel.callLog(), (std::vector<std::string>{"GET settings.getDokployVersion", "GET project.all",
                                                          "GET domain.byApplicationId", "GET server.all",
                                                          "GET user.getMetricsToken"}));
  EXPECT_EQ(f.monitoring.requestsTo("/metrics").size(), 1u);
}

// Pins how a sample value is read, compared and printed. The comparison is strict and uses the
// unrounded value: 90 passes a limit of 90, while 90.04 is a finding although it prints as 90.0%.
TEST(Alert, MetricLimits) {
  struct Case {
    const char* name;
    json sample;
    std::vector<std::string> flags;
    std::vector<std::string> messages;
  };
  // Null and absent members raise nothing, unlike values that cannot be read. With `--disk` given
  // twice the last one counts: 71 would break 70 but passes 72. With `--cpu 85.5` the flag is
  // dropped and 90 stays, so 89 passes, which it would not under 85.5.
  const std::vector<Case> cases = {
      {"at the limit", {{"cpu", "90"}, {"memUsed", 90}, {"diskUsed", "90%"}}, {}, {}},
      {"just over", {{"cpu", "12"}, {"memUsed", "90.04"}, {"diskUsed", "10"}}, {}, {"memUsed at 90.0% (limit 90%)"}},
      {"texts with %, nulls and absent members", {{"cpu", nullptr}, {"memUsed", "0.5%"}, {"diskUsed", "95%"}}, {},
       {"diskUsed at 95.0% (limit 90%)"}},
      // A value the check cannot read is a finding, never a pass.
      {"unreadable values", {{"cpu", "n/a"}, {"memUsed", {{"used", 99}}}, {"diskUsed", true}}, {},
       {"cannot read cpu of the metrics sample: n/a", "cannot read memUsed of the metrics sample: {\"used\":99}",
        "cannot read diskUsed of the metrics sample: true"}},
      {"all three in table order", {{"diskUsed", 99.99}, {"memUsed", " 91.26 "}, {"cpu", 100}}, {},
       {"cpu at 100.0% (limit 90%)", "memUsed at 91.3% (limit 90%)", "diskUsed at 100.0% (limit 90%)"}},
      {"own limits", {{"cpu", "85.5"}, {"memUsed", "50"}, {"diskUsed", "71"}},
       {"--cpu", "80", "--mem", "60", "--disk", "70", "--disk", "72"}, {"cpu at 85.5% (limit 80%)"}},
      {"a limit that is no integer keeps 90", {{"cpu", "89"}, {"memUsed", "0"}}, {"--cpu", "85.5"}, {}},
      {"a negative limit", {{"cpu", "0.01"}}, {"--cpu", "-1"}, {"cpu at 0.0% (limit -1%)"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Two samples are served and only the last may count. The first has 99 for all three metrics,
    // so reading it by mistake would add findings to cases such as "at the limit".
    f.monitoring.serve(json::array({fake::sample("99", "99", "99"), c.sample}));
    // The lambda is called on the spot to build the arguments. No channel is configured, so only
    // output and status matter here.
    auto r = f.box.run([&] {
      std::vector<std::string> args = {"alert", "prod"};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      return args;
    }());
    EXPECT_EQ(r.out, f.heading() + (c.messages.empty() ? kOK : table(c.messages))) << c.name;
    EXPECT_EQ(r.status, c.messages.empty() ? 0 : 1) << c.name;
  }
}

TEST(Alert, ServicesServersAndMetricsAvailability) {
  Fixture f;
  f.panel.seedProjects(fake::demoProjects());  // staging api is in error
  // One entry for each way to judge a server: "active" passes, a missing status raises nothing,
  // and other texts are findings. The comparison is case-sensitive, so "Active" is reported too.
  // The element that is not an object is reported ahead of the servers' own findings, though it
  // stands last in the list.
  f.panel.on("server.all", fake::ok(json::array({{{"name", "edge"}, {"serverStatus", "active"}},
                                                 {{"name", "build"}, {"serverStatus", "inactive"}},
                                                 {{"name", "new"}},
                                                 {{"name", "odd"}, {"serverStatus", "Active"}},
                                                 "not a server"})));
  // A null answer means there is no sample; it shows up as the "<nil>" at the end of the metrics
  // message below.
  f.monitoring.serve(nullptr);
  auto r = f.box.run({"alert", "prod", "--require-metrics"});
  // Findings come out grouped by check: services, then servers, then metrics.
  EXPECT_EQ(r.out, f.heading() + table({"service shop/api is in error state",
                                        "cannot read the server list: an element is string", "server build is inactive",
                                        "server odd is Active",
                                        "metrics unavailable: metrics fetch failed (is http://127.0.0.1:" +
                                            std::to_string(f.monitoring.port()) + " reachable?): <nil>"}));
  EXPECT_EQ(r.status, 1);

  // Without --require-metrics a missing sample raises nothing, and lists
  // that the panel refuses are skipped.
  f.panel.on("project.all", fake::status(500, "x"));
  f.panel.on("server.all", fake::status(403, "no"));
  // The monitoring service still answers null from the first half, so this run has no project
  // list, no server list and no sample, and still passes.
  auto quiet = f.box.run({"alert", "prod"});
  EXPECT_EQ(quiet.out, f.heading() + kOK);
  EXPECT_EQ(quiet.status, 0);
}

// Valid JSON of the wrong shape, or no JSON at all, is a finding of the
// check that asked: it never reads as "all checks passed".
TEST(Alert, AnswersOfTheWrongShapeAreFindings) {
  struct Case {
    const char* name;
    std::string proc;
    fake::Reply reply;
    std::string message;
  };
  // These replies all have status 200, which sets them apart from the refused lists of the test
  // above: a refusal is skipped, while an answer that cannot be used is reported. A null and an
  // empty body give the same message.
  const std::vector<Case> cases = {
      {"projects as an object", "project.all", fake::ok({{"message", "maintenance"}}),
       "cannot read the project list: answer is object"},
      {"projects as null", "project.all", fake::ok(nullptr), "cannot read the project list: answer is empty"},
      {"projects empty body", "project.all", fake::status(200, ""), "cannot read the project list: answer is empty"},
      {"projects not JSON", "project.all", fake::status(200, "<html>oops</html>", "text/html"),
       "cannot read the project list: parse error at line 1, column 1: syntax error while parsing value - invalid "
       "literal; last read: '<'"},
      {"servers as an object", "server.all", fake::ok({{"not", "a list"}}),
       "cannot read the server list: answer is object"},
      {"servers as a number", "server.all", fake::ok(3), "cannot read the server list: answer is number"},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Only one answer is replaced, so the single expected message also shows that the other checks
    // ran on without findings of their own.
    f.panel.on(c.proc, c.reply);
    auto r = f.box.run({"alert", "prod"});
    EXPECT_EQ(r.out, f.heading() + table({c.message})) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
  // The monitoring service answering something other than samples.
  Fixture f;
  // Reported even without `--require-metrics`, unlike the null answer, which needs the flag to
  // become a finding.
  f.monitoring.serve({{"samples", "later"}});
  auto r = f.box.run({"alert", "prod"});
  EXPECT_EQ(r.out, f.heading() + table({"metrics unavailable: metrics fetch failed (is http://127.0.0.1:" +
                                        std::to_string(f.monitoring.port()) +
                                        " reachable?): answer is not a list of samples: object"}));
  EXPECT_EQ(r.status, 1);
}

TEST(Alert, RequireMetricsIsAFlag) {
  Fixture f;
  fake::Panel other;
  other.on("settings.getDokployVersion", fake::status(500, "down"));
  f.box.writePanels({{"prod", f.panel.url(), "k"}, {"other", other.url(), "k"}});
  // An empty object instead of a token reads as monitoring that is not set up, which is a finding
  // only because the flag is given.
  f.panel.on("user.getMetricsToken", fake::ok(json::object()));

  // A flag never takes the next word: "prod" names the panel.
  auto before = f.box.run({"alert", "--require-metrics", "prod"});
  EXPECT_EQ(before.out, f.heading() + table({"metrics unavailable: monitoring not configured on panel"}));
  EXPECT_EQ(before.status, 1);
  // Without a name both configured panels are checked in the order they were written, each under
  // its own heading. The one that is down gets its single finding, and the other's result is still
  // printed.
  auto all = f.box.run({"alert", "--require-metrics"});
  EXPECT_EQ(all.out, f.heading() + table({"metrics unavailable: monitoring not configured on panel"}) +
                         fake::heading("other", other.url()) + table({"panel DOWN: 500 Internal Server Error: down"}));
  EXPECT_EQ(all.status, 1);

  auto one = f.box.run({"alert", "prod", "--require-metrics"});
  EXPECT_EQ(one.out, f.heading() + table({"metrics unavailable: monitoring not configured on panel"}));
  EXPECT_EQ(one.status, 1);
}

TEST(Alert, PanelDownIsTheOnlyFindingAndIsNotified) {
  Fixture f;
  // The body has markup, an ampersand and a final line feed, to exercise the escaping of each
  // channel. The line feed is gone from the expected message.
  f.panel.on("settings.getDokployVersion", fake::status(502, "<b>bad</b> & gone\n", "text/html"));
  auto r = f.alert();
  const std::string message = "panel DOWN: 502 Bad Gateway: <b>bad</b> & gone";
  EXPECT_EQ(r.out, f.heading() + table({message}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  // The version request doubles as the probe for being up: once it fails, no further call is made
  // to the panel.
  EXPECT_EQ(f.panel.callLog(), std::vector<std::string>{"GET settings.getDokployVersion"});

  auto hooks = f.webhook.requests();
  ASSERT_EQ(hooks.size(), 1u);
  EXPECT_EQ(hooks[0].method, "POST");
  EXPECT_EQ(hooks[0].path, "/hook");
  EXPECT_EQ(hooks[0].header("Content-Type"), "application/json");
  EXPECT_EQ(hooks[0].body,
            R"({"content":"prod: panel DOWN: 502 Bad Gateway: \u003cb\u003ebad\u003c/b\u003e \u0026 gone",)"
            R"("text":"prod: panel DOWN: 502 Bad Gateway: \u003cb\u003ebad\u003c/b\u003e \u0026 gone"})");

  auto sent = f.telegram.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/bot123:ABC/sendMessage");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
  // Form encoding writes spaces as "+" and the colon as %3A, so the markup arrives as plain text
  // data with no `parse_mode` beside it.
  EXPECT_EQ(sent[0].body, "chat_id=42&text=prod%3A+panel+DOWN%3A+502+Bad+Gateway%3A+%3Cb%3Ebad%3C%2Fb%3E+%26+gone");
}

TEST(Alert, OneNotificationJoinsAllFindings) {
  Fixture f;
  f.panel.on("server.all", fake::ok(json::array({{{"name", "edge"}, {"serverStatus", "unreachable"}}})));
  // 97.25 is exactly halfway between two one-digit results and is expected as 97.2, the even
  // neighbour, not 97.3.
  f.monitoring.serve(json::array({fake::sample("97.25", "10", "10")}));
  auto r = f.box.run({"alert", "prod", "--webhook", f.hook(), "--json"});
  // The raw string needs the `x` delimiter because the text itself contains `)"` after "90%",
  // which would end a plain one. With `--json` no heading is printed.
  EXPECT_EQ(r.out, R"x([
  {
    "level": "ALERT",
    "message": "server edge is unreachable",
    "panel": "prod"
  },
  {
    "level": "ALERT",
    "message": "cpu at 97.2% (limit 90%)",
    "panel": "prod"
  }
]
)x");
  EXPECT_EQ(r.status, 1);
  // Two findings give one request, with the messages joined by "; ".
  ASSERT_EQ(f.webhook.requests().size(), 1u);
  EXPECT_EQ(f.webhook.requests()[0].body,
            R"x({"content":"prod: server edge is unreachable; cpu at 97.2% (limit 90%)",)x"
            R"x("text":"prod: server edge is unreachable; cpu at 97.2% (limit 90%)"})x");
  EXPECT_TRUE(f.telegram.requests().empty());
}

// The value is split at its first "@": `123:ABC@@news` gives the chat "@news", and later "@" signs
// stay in the chat too. Of several flags the last counts, and a value without "@" sends nothing.
TEST(Alert, TelegramTargets) {
  struct Case {
    std::vector<std::string> flags;
    std::string path, body;  // empty path: nothing sent
  };
  const std::string text = "&text=prod%3A+server+edge+is+down";
  const std::vector<Case> cases = {
      {{"--telegram", "123:ABC@42"}, "/bot123:ABC/sendMessage", "chat_id=42" + text},
      {{"--telegram", "123:ABC@@news"}, "/bot123:ABC/sendMessage", "chat_id=%40news" + text},
      {{"--telegram", "123:ABC@-100 5@x"}, "/bot123:ABC/sendMessage", "chat_id=-100+5%40x" + text},
      {{"--telegram", "x@1", "--telegram", "123:ABC@7"}, "/bot123:ABC/sendMessage", "chat_id=7" + text},
      // Escaped into the path (the receiver shows it decoded), never a query.
      {{"--telegram", "a/b?c=d@7"}, "/bota/b?c=d/sendMessage", "chat_id=7" + text},
      {{"--telegram", "123:ABC"}, "", ""},
      {{"--telegram", ""}, "", ""},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Gives each case one finding; without it no notification would be due and the empty cases
    // would prove nothing.
    f.panel.on("server.all", fake::ok(json::array({{{"name", "edge"}, {"serverStatus", "down"}}})));
    std::vector<std::string> args = {"alert", "prod"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = f.box.run(args);
    EXPECT_EQ(r.out, f.heading() + table({"server edge is down"})) << c.flags.size();
    EXPECT_EQ(r.status, 1);
    auto sent = f.telegram.requests();
    if (c.path.empty()) {
      EXPECT_TRUE(sent.empty()) << ::testing::PrintToString(c.flags);
      continue;
    }
    ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(c.flags);
    EXPECT_EQ(sent[0].path, c.path);
    // The token `a/b?c=d` contains a question mark; had it gone out unescaped, "c=d/sendMessage"
    // would turn up here.
    EXPECT_EQ(sent[0].query, "");
    EXPECT_EQ(sent[0].body, c.body);
  }
}

// Both channels fail in each case, yet output and status must be the same as if delivery had
// worked, with nothing on standard error.
TEST(Alert, DeliveryFailuresAreIgnored) {
  Fixture f;
  fake::SilentListener silent;
  fake::ClosedPort closed;  // refuses every connection
  // The webhook that never answers ends at this limit; the panel's
  // answers must come well within it, also under ThreadSanitizer on a
  // loaded machine (1 s was within its reach).
  f.box.setEnv("VANTOREL_HTTP_TIMEOUT", "10");
  f.panel.on("server.all", fake::ok(json::array({{{"name", "edge"}, {"serverStatus", "down"}}})));
  f.telegram.onPathCall("/", [](const fake::Recorded&) { return fake::status(500, "no"); });
  struct Case {
    const char* name;
    std::string webhook;
  };
  const std::vector<Case> cases = {
      {"never answers", silent.url() + "/hook"},
      {"refuses", f.webhook.url() + "/missing"},
      {"nobody listens", closed.url() + "/hook"},
      {"not a web address", "file:///etc/passwd"},
  };
  for (const auto& c : cases) {
    // The fixture is shared by the cases, so the log is emptied before each run to make the count
    // of 1 below belong to that run.
    f.telegram.clearRequests();
    auto r = f.box.run({"alert", "prod", "--webhook", c.webhook, "--telegram", "t@1"});
    EXPECT_EQ(r.out, f.heading() + table({"server edge is down"})) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(f.telegram.requests().size(), 1u) << c.name;  // still sent after the webhook failed
  }
}

TEST(Alert, CertificateChecksSkipInactiveAndPlainDomains) {
  Fixture f;
  // `https` is either the boolean true or the text "true"; only the boolean marks a domain as
  // HTTPS.
  auto withDomains = [](json service, bool https) {
    service["domains"] = json::array({{{"host", "127.0.0.1"}, {"https", https ? json(true) : json("true")}}});
    return service;
  };
  // Each service has its own reason to be passed over: "idle" and "error" are not active states,
  // and the "done" one has the text form of `https`. The error state itself is still reported.
  f.panel.seedProjects(json::array({fake::project(
      "p1", "shop",
      json::array({fake::environment(
          "e1", "production",
          {{"applications", json::array({withDomains(fake::service("application", "a1", "api", "idle"), true),
                                         withDomains(fake::service("application", "a2", "www", "done"), false)})},
           {"compose", json::array({withDomains(fake::service("compose", "c1", "web", "error"), true)})}})}))}));
  auto r = f.box.run({"alert", "prod"});
  EXPECT_EQ(r.out, f.heading() + table({"service shop/web is in error state"}));
  EXPECT_EQ(r.status, 1);
}

// A catalogue whose services each carry their domains: {status, domains}.
json catalogueWithDomains(const std::vector<std::pair<std::string, json>>& services) {
  json apps = json::array();
  int id = 0;
  for (const auto& [status, domains] : services) {
    ++id;
    json service = fake::service("application", "a" + std::to_string(id), "app" + std::to_string(id), status);
    service["domains"] = domains;
    apps.push_back(service);
  }
  return json::array(
      {fake::project("p1", "shop", json::array({fake::environment("e1", "production", {{"applications", apps}})}))});
}

json httpsDomain(const std::string& host) {
  return {{"host", host}, {"https", true}};
}

// The checks probe port 443 of each host: only root may serve that on loopback.
TEST(Alert, CertificateDaysLeft) {
  // This first bind decides whether the test can run at all. Once it has worked, a failure of the
  // later ones is an error and not a reason to skip.
  auto soon = fake::TLSServer::onPort443(fake::validCert("soon.test", 29));
  if (!soon)
    GTEST_SKIP() << "binding port 443 needs root";
  auto month = fake::TLSServer::onPort443(fake::validCert("month.test", 30));
  auto fortnight = fake::TLSServer::onPort443(fake::validCert("fortnight.test", 14));
  auto expired = fake::TLSServer::onPort443(fake::expiredCert("old.test", 3));
  ASSERT_TRUE(month && fortnight && expired);
  const std::string soonHost = soon->address(), monthHost = month->address(), fortnightHost = fortnight->address(),
                    expiredHost = expired->address();
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::string> messages;
  };
  // A certificate is reported when its days left are below the limit, not equal to it: with 30,
  // the one with 29 days is listed and the one with 30 is not. Likewise -3 days passes a limit of
  // -3. The first case shows that the default leaves 14 days unreported.
  const std::vector<Case> cases = {
      {{}, {"domain " + expiredHost + ": certificate expires in -3 days"}},
      {{"--cert-days", "30"},
       {"domain " + soonHost + ": certificate expires in 29 days", "domain " + fortnightHost +
                                                                        ": certificate expires in 14 days",
        "domain " + expiredHost + ": certificate expires in -3 days"}},
      {{"--cert-days", "15"},
       {"domain " + fortnightHost + ": certificate expires in 14 days",
        "domain " + expiredHost + ": certificate expires in -3 days"}},
      {{"--cert-days", "-3"}, {}},
      {{"--no-certs"}, {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    // "done" and "running" both count as active, so the domains of both services are probed. The
    // messages follow the catalogue's order.
    f.panel.seedProjects(catalogueWithDomains(
        {{"done", json::array({httpsDomain(soonHost), httpsDomain(monthHost)})},
         {"running", json::array({httpsDomain(fortnightHost), httpsDomain(expiredHost)})}}));
    std::vector<std::string> args = {"alert", "prod", "--webhook", f.hook()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = f.box.run(args);
    const std::string what = ::testing::PrintToString(c.flags);
    EXPECT_EQ(r.out, f.heading() + (c.messages.empty() ? kOK : table(c.messages))) << what;
    EXPECT_EQ(r.status, c.messages.empty() ? 0 : 1) << what;
    // Rebuilds the notification text from the same messages as the table, so the two cannot drift
    // apart. For a case without findings it goes unused, as no request is expected.
    std::string joined = "prod: ";
    for (size_t i = 0; i < c.messages.size(); ++i)
      joined += (i ? "; " : "") + c.messages[i];
    auto hooks = f.webhook.requests();
    ASSERT_EQ(hooks.size(), c.messages.empty() ? 0u : 1u) << what;
    if (!hooks.empty()) {
      EXPECT_EQ(hooks[0].bodyJSON(), (json{{"content", joined}, {"text", joined}})) << what;
    }
  }
  // Every run but --no-certs probed each host once.
  EXPECT_EQ(soon->serverNames().size(), 4u);
  EXPECT_EQ(expired->serverNames().size(), 4u);
}

TEST(Alert, CertificateProbeFailuresAndSkippedDomains) {
  // The certificate has expired, so a probe made by mistake would show up twice: as an additional
  // finding and in the count of accepted connections.
  auto expired = fake::TLSServer::onPort443(fake::expiredCert("old.test", 30));
  if (!expired)
    GTEST_SKIP() << "binding port 443 needs root";
  const std::string host = expired->address();
  Fixture f;
  f.panel.seedProjects(catalogueWithDomains({
      {"idle", json::array({httpsDomain(host)})},                                   // stopped: not probed
      {"error", json::array({httpsDomain(host)})},                                  // not active: not probed
      {"done", json::array({{{"host", host}, {"https", "true"}}, {{"host", host}}})},  // not HTTPS
      {"done", json::array({httpsDomain("example.com:8443")})},
  }));
  auto r = f.box.run({"alert", "prod"});
  // "app2" is the second entry, the one in state "error". The last entry's host already has a
  // port; the check appends ":443" to it, and the result is reported as an address it cannot use.
  EXPECT_EQ(r.out, f.heading() + table({"service shop/app2 is in error state",
                                        "domain example.com:8443: TLS check failed: address example.com:8443:443: "
                                        "too many colons in address"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(expired->accepted(), 0);
}

}  // namespace
