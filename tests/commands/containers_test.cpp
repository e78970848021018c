// containers [NAME] [--server ID] [--stats] end to end against a fake panel.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/monitoring.h"
#include "support/panel_fixture.h"

namespace {

using json = nlohmann::json;

// The steps depend on their order: the same canned listing answers both table runs and the JSON
// run, and only then does a 500 take its place.
TEST(Containers, ListForThePanelOrOneServer) {
  fake::PanelFixture f;
  // The second container has only a name and a state. Its missing fields must come out as blank
  // cells in the table and as empty strings in JSON, not as an error or a dropped row.
  f.panel.on("docker.getContainers",
             fake::ok(json::array({{{"name", "shop-api-1"},
                                    {"image", "shop/api:latest"},
                                    {"state", "running"},
                                    {"status", "Up 3 hours"},
                                    {"containerId", "f00d"}},
                                   {{"name", "redis"}, {"state", "exited"}}})));
  struct Case {
    std::vector<std::string> args;
    std::string query;
  };
  // Without --server the parameter is still sent, with an empty value. With it the value is
  // form-encoded, so the space in "srv 1" becomes a plus.
  const std::vector<Case> cases = {
      {{"containers", "prod"}, "serverId="},
      {{"containers", "prod", "--server", "srv 1"}, "serverId=srv+1"},
  };
  for (const auto& c : cases) {
    // Without this the second case would also count the first case's call, and the size check of 1
    // below would fail.
    f.panel.clearRequests();
    auto r = f.box.run(c.args);
    EXPECT_EQ(r.out, f.heading() +
                         "NAME        IMAGE            STATE    STATUS      ID\n"
                         "shop-api-1  shop/api:latest  running  Up 3 hours  f00d\n"
                         "redis                        exited               \n");
    EXPECT_EQ(r.status, 0);
    // ASSERT rather than EXPECT, because the next line indexes the first call and must not run on
    // an empty list.
    ASSERT_EQ(f.panel.calls("docker.getContainers").size(), 1u);
    EXPECT_EQ(f.panel.calls("docker.getContainers")[0].query, c.query);
  }
  // The panel is not named here, yet the record still says "prod". Parsing the whole output also
  // proves that no heading is printed in JSON mode.
  auto js = f.box.run({"containers", "--json"});
  EXPECT_EQ(json::parse(js.out)[1], (json{{"panel", "prod"},
                                         {"name", "redis"},
                                         {"image", ""},
                                         {"state", "exited"},
                                         {"status", ""},
                                         {"id", ""}}));
  f.panel.on("docker.getContainers", fake::status(500, "docker down", "text/plain"));
  auto failed = f.box.run({"containers", "prod"});
  EXPECT_EQ(failed.out, f.heading() + "  error: 500 Internal Server Error: docker down\n");
  EXPECT_EQ(failed.status, 1);
}

TEST(Containers, StatsOneRequestPerService) {
  fake::PanelFixture f;
  fake::Monitoring monitoring;
  monitoring.announceOn(f.panel);
  // Current panels trim project.all: site (a3) comes without its app name,
  // which application.one completes.
  json projects = fake::demoProjects();
  projects[1]["environments"][0]["applications"][0].erase("appName");
  f.panel.seedProjects(projects);
  // The expected query for site-a3 can only be built from this reply, since the catalogue no
  // longer holds that name.
  f.panel.on("application.one", fake::ok({{"applicationId", "a3"}, {"appName", "site-a3"}}));
  // api (a1): three samples; web: empty list; db: null; staging api: refused;
  // site: an object.
  f.panel.onCall("user.getContainerMetrics", [](const fake::Recorded& r) {
    if (r.query.find("appName=api-a1&") != std::string::npos)
      return fake::ok(json::array({{{"cpu", "1"}}, {{"cpu", "2"}}, {{"cpu", "3.5%"}, {"mem", {{"used", "<1>"}}}}}));
    if (r.query.find("appName=web-c1&") != std::string::npos)
      return fake::ok(json::array());
    if (r.query.find("appName=db-pg1&") != std::string::npos)
      return fake::ok(nullptr);
    // A refused metrics request costs only its own row, which shows n/a. The other rows still
    // print, nothing goes to stderr and the exit status stays 0.
    if (r.query.find("appName=api-a2&") != std::string::npos)
      return fake::status(500, "no such container");
    return fake::ok({{"message", "unknown"}});
  });
  // Several metrics requests at once (the default), or one at a time: the
  // rows stay in catalogue order either way.
  for (const char* atOnce : {"8", "1"}) {
    f.panel.clearRequests();
    f.box.setEnv("VANTOREL_PANEL_PARALLEL", atOnce);
    // --server has no effect together with --stats: the container listing is not requested at all,
    // as checked below.
    auto r = f.box.run({"containers", "prod", "--stats", "--server", "ignored"});
    EXPECT_EQ(r.out, f.heading() +
                         "PROJECT  SERVICE  USAGE\n"
                         "shop     api      {\"cpu\":\"3.5%\",\"mem\":{\"used\":\"\\u003c1\\u003e\"}}\n"
                         "shop     web      []\n"
                         "shop     db       null\n"
                         "shop     api      n/a\n"
                         "blog     site     {\"message\":\"unknown\"}\n")
        << atOnce;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(f.panel.calls("docker.getContainers").empty());
    auto calls = f.panel.calls("user.getContainerMetrics");
    ASSERT_EQ(calls.size(), 5u);
    std::vector<std::string> queries;
    for (const auto& call : calls)
      queries.push_back(call.query);
    // With 8 at once the requests may reach the fake in any order, so both lists are sorted before
    // they are compared. With 1 they stay unsorted, which checks that the requests themselves
    // follow catalogue order.
    if (std::string(atOnce) != "1")
      std::sort(queries.begin(), queries.end());
    // The base address alone: the panel appends "/metrics/containers".
    std::string tail = "&dataPoints=1&token=mon-token&url=http%3A%2F%2F127.0.0.1%3A" + std::to_string(monitoring.port());
    std::vector<std::string> expected = {"appName=api-a1" + tail, "appName=web-c1" + tail, "appName=db-pg1" + tail,
                                         "appName=api-a2" + tail, "appName=site-a3" + tail};
    if (std::string(atOnce) != "1")
      std::sort(expected.begin(), expected.end());
    EXPECT_EQ(queries, expected) << atOnce;
    // The token must be fetched before anything else, because each metrics query carries it.
    EXPECT_EQ(f.panel.callLog().front(), "GET user.getMetricsToken");
    // The monitoring address is only passed on as the url parameter; the command itself never
    // connects to it.
    EXPECT_TRUE(monitoring.requests().empty());
  }
}

TEST(Containers, StatsNeedMonitoringAndACatalogue) {
  struct Case {
    const char* name;
    fake::Reply token, projects;
    std::string error;
  };
  // Each row fails one step later. An empty metricsConfig counts as no monitoring, and a refused
  // token gets the "metrics token: " prefix. In the last row an empty server object is enough to
  // pass the monitoring check, so the error comes from the catalogue and has no prefix.
  const std::vector<Case> cases = {
      {"no monitoring", fake::ok({{"metricsConfig", json::object()}}), fake::ok(json::array()),
       "monitoring not configured on panel"},
      {"token refused", fake::status(403, "no"), fake::ok(json::array()), "metrics token: 403 Forbidden: no"},
      {"catalogue fails", fake::ok({{"metricsConfig", {{"server", json::object()}}}}), fake::status(500, "x"),
       "500 Internal Server Error: x"},
  };
  for (const auto& c : cases) {
    fake::PanelFixture f;
    f.panel.on("user.getMetricsToken", c.token);
    f.panel.on("project.all", c.projects);
    auto r = f.box.run({"containers", "prod", "--stats"});
    EXPECT_EQ(r.out, f.heading() + "  error: " + c.error + "\n") << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    // Both the token and the catalogue have to succeed before the first metrics request is sent.
    EXPECT_TRUE(f.panel.calls("user.getContainerMetrics").empty()) << c.name;
  }
}

}  // namespace
