// monitor and containers --stats with a local monitoring service that the
// panel is pointed at: admin.setupMonitoring stores its port and token (and
// then fails for want of Docker), settings.updateServerIp its address.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "realpanel/kit.h"
#include "realpanel/world.h"
#include "support/monitoring.h"

namespace realpanel {
namespace {

using fake::Recorded;
using fake::RunResult;

// The value of `name` in the query text `query`, "" when absent.
std::string queryValue(const std::string& query, const std::string& name) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos)
      end = query.size();
    const std::string pair = query.substr(start, end - start);
    if (pair.rfind(name + "=", 0) == 0)
      return pair.substr(name.size() + 1);
    start = end + 1;
  }
  return "";
}

// The container samples the stand-in serves for `appName`; the newest last.
json containerSamples(const std::string& appName) {
  return json::array({{{"appName", appName}, {"cpu", "0.5%"}, {"memory", {{"used", "10MiB"}}}},
                      {{"appName", appName}, {"cpu", "1.5%"}, {"memory", {{"used", "12MiB"}}}}});
}

class Monitoring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    token_ = "mon-" + runTag();
    addSecret(token_);
    service_ = std::make_unique<fake::Monitoring>(token_);
    service_->serve(json::array({fake::sample("12.5", "40.1", "55.0")}));
    service_->onPathCall("/metrics/containers", [](const Recorded& request) {
      if (request.header("Authorization") != "Bearer " + token_)
        return fake::status(401, "Unauthorized", "text/plain");
      return fake::ok(containerSamples(queryValue(request.query, "appName")));
    });

    Tool tool;
    json before = tool.raw("GET", "user.getMetricsToken");
    atEnd("the panel's monitoring settings", [before] { return restore(before); });
    // The panel stores the settings, then cannot start the service without Docker.
    const std::string refusal =
        tool.attempt("POST", "admin.setupMonitoring", settings(service_->port(), token_, 60, 2));
    const std::string noAddress = tool.attempt("POST", "settings.updateServerIp", {{"serverIp", "127.0.0.1"}});
    if (noAddress.rfind("error: 404 ", 0) == 0) {  // the procedure is not there
      skip_ = "panel " + world().version +
              " has no settings.updateServerIp: the address of the monitoring service cannot be set";
      return;
    }
    ASSERT_EQ(noAddress, "") << "settings.updateServerIp";
    json now = tool.raw("GET", "user.getMetricsToken");
    ASSERT_EQ(valueAt(now, {"metricsConfig", "server", "port"}), service_->port()) << "setupMonitoring: " << refusal;
    ASSERT_EQ(textAt(now, {"metricsConfig", "server", "token"}), token_);
  }

  static void TearDownTestSuite() { service_.reset(); }

  // The input of admin.setupMonitoring.
  static json settings(const json& port, const json& token, const json& refreshRate, const json& retentionDays) {
    return {{"metricsConfig",
             {{"server",
               {{"refreshRate", refreshRate},
                {"port", port},
                {"token", token},
                {"urlCallback", kit().url + "/api/trpc/notification.receiveNotification"},
                {"retentionDays", retentionDays},
                {"cronJob", "0 * * * *"},
                {"thresholds", {{"cpu", 0}, {"memory", 0}}}}},
              {"containers",
               {{"refreshRate", 60}, {"services", {{"include", json::array()}, {"exclude", json::array()}}}}}}}};
  }

  // Put back the port, token and rates the panel had before (the panel
  // accepts no empty callback or schedule, so those keep the suite's).
  // The server address stays: the panel takes no null for it.
  static std::string restore(const json& before) {
    const json server = valueAt(before, {"metricsConfig", "server"});
    if (!server.is_object())
      return "";
    // The panel stores the settings, then cannot start the service without Docker.
    const std::string refusal = Tool().attempt(
        "POST", "admin.setupMonitoring",
        settings(server.value("port", 4500), server.value("token", ""), std::max(2, server.value("refreshRate", 60)),
                 std::max(1, server.value("retentionDays", 2))));
    json now = Tool().raw("GET", "user.getMetricsToken");
    return valueAt(now, {"metricsConfig", "server", "port"}) == server.value("port", 4500)
               ? ""
               : "setupMonitoring: " + refusal;
  }

  void SetUp() override {
    if (!skip_.empty())
      GTEST_SKIP() << skip_;
  }

  static std::string token_;
  static std::string skip_;  // why this panel cannot run the cases, "" when it can
  static std::unique_ptr<fake::Monitoring> service_;
};

std::string Monitoring::token_;
std::string Monitoring::skip_;
std::unique_ptr<fake::Monitoring> Monitoring::service_;

TEST_F(Monitoring, MonitorShowsVersionAndTheNewestSample) {
  Tool tool;
  service_->clearRequests();
  RunResult r = tool.run({"monitor", "rp", "--json"});
  EXPECT_EQ(r.status, 0) << shown(r);
  json all = records(r);
  ASSERT_EQ(all.size(), 1u) << shown(r);
  const std::string health = textAt(all[0], {"health"});
  EXPECT_EQ(health.rfind("up " + world().version + " ", 0), 0u) << health;
  EXPECT_EQ(health.substr(health.size() - 2), "ms") << health;
  EXPECT_EQ(textAt(all[0], {"cpu"}), "12.5");
  EXPECT_EQ(textAt(all[0], {"diskused"}), "55.0");
  EXPECT_EQ(textAt(all[0], {"uptime"}), "86400");

  auto asked = service_->requestsTo("/metrics");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].method, "GET");
  EXPECT_EQ(asked[0].query, "limit=1");
  EXPECT_EQ(asked[0].header("Authorization"), "Bearer " + token_);

  RunResult text = tool.run({"monitor", "rp"});
  EXPECT_TRUE(has(text.out, "\nup " + world().version + " ")) << shown(text);
}

TEST_F(Monitoring, ContainerStatsReachTheMonitoringThroughThePanel) {
  Tool tool;
  service_->clearRequests();
  RunResult r = tool.run({"containers", "rp", "--stats", "--json"});
  EXPECT_EQ(r.status, 0) << shown(r);

  std::vector<json> got, want;
  for (const json& row : records(r))
    if (textAt(row, {"project"}) == world().project)
      got.push_back(json::parse(textAt(row, {"usage"}), nullptr, false));
  for (const Service* s : world().services())
    want.push_back(containerSamples(s->appName).back());
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want) << shown(r);

  const auto asked = service_->requestsTo("/metrics/containers");
  for (const Service* s : world().services()) {
    auto it = std::find_if(asked.begin(), asked.end(),
                           [&](const Recorded& q) { return queryValue(q.query, "appName") == s->appName; });
    ASSERT_NE(it, asked.end()) << "no request for " << s->kind << " " << s->name << " (" << s->appName << ")";
    EXPECT_EQ(queryValue(it->query, "limit"), "1");
  }
  std::vector<std::string> paths;
  for (const Recorded& q : service_->requests())
    paths.push_back(q.path);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/metrics/containers"), static_cast<long>(paths.size()))
      << "the panel asked for other paths";
}

}  // namespace
}  // namespace realpanel
