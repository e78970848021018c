// monitor [NAME] end to end: a fake panel and its fake monitoring service.
#include <gtest/gtest.h>

#include <regex>

#include "support/monitoring.h"
#include "support/panel_fixture.h"
#include "support/silent_listener.h"

namespace {

using json = nlohmann::json;

// `text` with the measured time of each health cell ("up v... 123ms")
// written as "Nms". The health cell is always wider than "HEALTH", so it sets
// the first column's width: the header line just above loses as many blanks
// as the cell lost digits.
std::string withoutMillis(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  // Group 1 keeps the version with its trailing blank and group 2 takes just the digits. A DOWN
  // line does not match and passes through unchanged.
  const std::regex health(R"(^(up v\S* )(\d+)ms)");
  // Starts at the second line because a match also edits the line before it.
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_search(lines[i], m, health))
      continue;
    // One letter replaces all the digits, so "123" loses 2 characters and "7" loses none.
    size_t lost = m[2].length() - 1;
    lines[i] = m[1].str() + "Nms" + m.suffix().str();
    // The blanks go right after the 6 letters of "HEALTH". With "up v0.30.0 123ms" the cell
    // shrinks from 16 to 14 characters, so 12 blanks before "CPU" become 10. A header with nothing
    // after "HEALTH" has no padding to give up and is left alone; the test also keeps erase within
    // the line.
    if (lines[i - 1].size() > 6 + lost)
      lines[i - 1].erase(6, lost);
  }
  std::string out;
  for (const auto& line : lines)
    out += line + "\n";
  return out;
}

// A panel that reports a version and hands out the address and token of its monitoring service.
// These are defaults: a test that calls panel.on again for the same procedure gets its own reply
// instead. What /metrics answers is left to the test.
struct Fixture : fake::PanelFixture {
  fake::Monitoring monitoring;
  Fixture() {
    panel.on("settings.getDokployVersion", fake::ok("v0.30.0"));
    monitoring.announceOn(panel);
  }
  // The port is known only once the service exists, so the case tables write "BASE" and the tests
  // put this address in its place.
  std::string base() const { return "http://127.0.0.1:" + std::to_string(monitoring.port()); }
};

// The JSON record of one monitor run, with the health cell checked and taken out.
json recordOf(const fake::RunResult& r) {
  // With exceptions off, output that is not JSON parses to a discarded value. That is no array, so
  // the caller gets null and its comparison fails under the case's name instead of the test ending
  // in a throw.
  json records = json::parse(r.out, nullptr, false);
  if (!records.is_array() || records.size() != 1)
    return json();
  json rec = records[0];
  std::string health = rec.value("health", "");
  EXPECT_TRUE(std::regex_match(health, std::regex(R"(up v0\.30\.0 \d+ms)"))) << health;
  // The measured time differs from run to run. Without this member the rest of the record can be
  // compared exactly.
  rec.erase("health");
  return rec;
}

TEST(Monitor, SampleColumnsAndMetricsFailures) {
  struct Case {
    const char* name;
    fake::Reply reply;
    json members;  // beside panel and health; "BASE" stands for the monitoring address
  };
  // The samples differ in cpu, memory and disk, so the expected "12.34" shows that the last one
  // was taken and not the first, even though the request asks for just one.
  auto two = json::array({fake::sample("99.9", "99", "99"), fake::sample("12.34", "45.6", "95%")});
  const std::string failed = "metrics fetch failed (is BASE reachable?): ";
  // A member missing from the sample is missing from the record, a null becomes an empty text, and
  // an unknown member such as "x" is dropped. The number 1.5e6 must come out as "1500000", without
  // an exponent. An empty list, null and an empty body all count as no sample and share the
  // "<nil>" message.
  const std::vector<Case> cases = {
      {"last of several", fake::ok(two),
       {{"cpu", "12.34"}, {"memused", "45.6"}, {"memusedgb", "1.52"}, {"memtotal", "3.84"}, {"diskused", "95%"},
        {"totaldisk", "78.5"}, {"networkin", "120.4"}, {"networkout", "33.1"}, {"uptime", "86400"}}},
      {"only members present, null kept", fake::ok(json::array({{{"uptime", 1.5e6}, {"cpu", nullptr}, {"x", 1}}})),
       {{"cpu", ""}, {"uptime", "1500000"}}},
      {"no known member", fake::ok(json::array({json::object()})), json::object()},
      {"empty list", fake::ok(json::array()), {{"metrics", failed + "<nil>"}}},
      {"null", fake::ok(nullptr), {{"metrics", failed + "<nil>"}}},
      {"empty answer", fake::status(200, ""), {{"metrics", failed + "<nil>"}}},
      {"not a list", fake::ok({{"cpu", "1"}}), {{"metrics", failed + "answer is not a list of samples: object"}}},
      {"a list of texts", fake::ok(json::array({"95%"})),
       {{"metrics", failed + "answer is not a list of samples: element is string"}}},
      {"refused", fake::status(503, "starting\n", "text/plain"),
       {{"metrics", failed + "503 Service Unavailable: starting"}}},
      {"not JSON", fake::status(200, "<html>", "text/html"),
       {{"metrics", failed + "parse error at line 1, column 1: syntax error while parsing value - invalid literal; "
                             "last read: '<'"}}},
  };
  // A new fixture for each case keeps the request counts and the call log below free of the
  // earlier cases.
  for (const auto& c : cases) {
    Fixture f;
    f.monitoring.serveReply(c.reply);
    auto r = f.box.run({"monitor", "prod", "--json"});
    // Failed metrics are a value in the record, not a failure of the run, so the status stays 0
    // and stderr stays empty.
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    // The replacement works on the dumped JSON text, which reaches "BASE" inside any member. The
    // address holds no character that JSON would have to escape.
    json expected = json::parse(std::regex_replace(c.members.dump(), std::regex("BASE"), f.base()));
    expected["panel"] = "prod";
    EXPECT_EQ(recordOf(r), expected) << c.name;
    auto sent = f.monitoring.requestsTo("/metrics");
    // Must stop the case here when the count is wrong, because sent[0] is read next.
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].query, "limit=1");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer mon-token");
    EXPECT_EQ(sent[0].body, "");
    // The whole log is compared: the version is asked before the token, and each of them once.
    EXPECT_EQ(f.panel.callLog(),
              (std::vector<std::string>{"GET settings.getDokployVersion", "GET user.getMetricsToken"}));
  }
}

TEST(Monitor, FindingTheMonitoringService) {
  struct Case {
    const char* name;
    fake::Reply tokenReply;
    std::string metrics;  // "BASE" stands for the monitoring address
    bool fetched;
  };
  // An answer without a usable server object, null included, means monitoring is not configured. A
  // refused request or an answer of another JSON type is reported as a token error. The last case
  // alone gets as far as the service, which then refuses the token.
  const std::vector<Case> cases = {
      {"no metricsConfig", fake::ok({{"other", 1}}), "monitoring not configured on panel", false},
      {"server not an object", fake::ok({{"metricsConfig", {{"server", "x"}}}}), "monitoring not configured on panel",
       false},
      {"null answer", fake::ok(nullptr), "monitoring not configured on panel", false},
      {"token request refused", fake::status(401, R"({"message":"no"})"),
       "metrics token: 401 Unauthorized: {\"message\":\"no\"}", false},
      {"token not an object", fake::ok(json::array()), "metrics token: answer is not a JSON object: array", false},
      {"wrong token", fake::ok({{"metricsConfig", {{"server", {{"port", "PORT"}, {"token", "other"}}}}}}),
       "metrics fetch failed (is BASE reachable?): 401 Unauthorized: Unauthorized", true},
  };
  for (const auto& c : cases) {
    Fixture f;
    fake::Reply reply = c.tokenReply;
    // The pattern includes the quotes, so "port":"PORT" turns into a bare number such as
    // "port":40123.
    reply.body = std::regex_replace(reply.body, std::regex("\"PORT\""), std::to_string(f.monitoring.port()));
    f.panel.on("user.getMetricsToken", reply);
    // A good sample is ready in every case, so a missing metric comes from the token answer and
    // not from the service having nothing to say.
    f.monitoring.serve(json::array({fake::sample("1", "2", "3")}));
    auto r = f.box.run({"monitor", "--json"});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(recordOf(r), (json{{"panel", "prod"}, {"metrics", std::regex_replace(c.metrics, std::regex("BASE"),
                                                                                   f.base())}}))
        << c.name;
    EXPECT_EQ(f.monitoring.requestsTo("/metrics").size(), c.fetched ? 1u : 0u) << c.name;
  }
}

// Current panels report their version with a leading "v", older ones
// without: the health cell shows exactly one.
TEST(Monitor, VersionShownWithOneV) {
  // The blank at the end of each expected text marks where the version stops. An empty version
  // still shows its "v", and "vNext" gains no second one.
  const std::vector<std::pair<json, std::string>> cases = {
      {"v0.30.2", "up v0.30.2 "}, {"0.20.1", "up v0.20.1 "}, {"", "up v "}, {"vNext", "up vNext "}};
  for (const auto& [version, shown] : cases) {
    Fixture f;
    f.panel.on("settings.getDokployVersion", fake::ok(version));
    f.monitoring.serve(json::array({{{"cpu", "1"}}}));
    auto r = f.box.run({"monitor", "--json"});
    json records = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(records.is_array() && records.size() == 1) << r.out;
    // rfind from position 0 is a prefix test, which leaves the measured time out of the
    // comparison.
    EXPECT_EQ(records[0].value("health", "").rfind(shown, 0), 0u) << records[0];
  }
}

TEST(Monitor, TextTableDownPanelAndTheRunSucceeds) {
  Fixture f;
  f.monitoring.serve(json::array({{{"cpu", "7.5"}, {"uptime", 12}}}));
  fake::Panel down;
  down.on("settings.getDokployVersion", fake::status(502, "bad gateway", "text/plain"));
  fake::ClosedPort gone;  // refuses every connection
  // The three panels are one that works, one that answers with an error and one that cannot be
  // reached. The expected output follows this order.
  f.box.writePanels({{"prod", f.panel.url(), "k"}, {"down", down.url(), "k"}, {"gone", gone.url(), "k"}});
  auto r = f.box.run({"monitor"});
  // The connection error names its own elapsed time.
  std::string out = fake::withoutElapsed(withoutMillis(r.out));
  // Each panel has its own table. The first column of "prod" is 14 wide ("up v0.30.0 Nms") plus a
  // gap of 2, hence 10 blanks after "HEALTH". The other two have no metrics and so no further
  // columns.
  EXPECT_EQ(out, f.heading() +
                     "HEALTH          CPU  UPTIME\n"
                     "up v0.30.0 Nms  7.5  12\n" +
                     fake::heading("down", down.url()) + "HEALTH\nDOWN: 502 Bad Gateway: bad gateway\n" +
                     fake::heading("gone", gone.url()) +
                     "HEALTH\n"
                     "DOWN: GET \"" + gone.url() + "/api/settings.getDokployVersion\": "
                     "Failed to connect to 127.0.0.1 port " + std::to_string(gone.port()) +
                     " after N ms: Couldn't connect to server\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // A panel that fails the version request is not asked for its token.
  EXPECT_TRUE(down.calls("user.getMetricsToken").empty());
}

}  // namespace
