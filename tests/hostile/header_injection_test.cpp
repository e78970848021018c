// Outside values that end up in request headers (keys from the registry or
// the environment, tokens and access keys that a panel hands out, the
// address typed for a log-in): a control character in one stops that request
// before anything is sent, and the value is never shown.
#include "hostile/two_panels.h"
#include "support/fake_auth.h"
#include "support/monitoring.h"
#include "support/panel_fixture.h"

namespace {

using hostile::json;
using hostile::TwoPanels;

const std::string kInjected = "X-Injected: yes";

void expectNotShown(const fake::RunResult& r, const std::string& value) {
  EXPECT_EQ((r.out + r.err).find(value), std::string::npos) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("X-Injected"), std::string::npos) << r.out << r.err;
}

TEST(HostileHeaders, APanelKeyWithALineBreakIsNotSent) {
  struct Case {
    std::string what;
    std::string key;
    bool fromEnvironment;
  };
  const std::vector<Case> cases = {
      {"CR LF in the registry", "dk_abc\r\n" + kInjected, false},
      {"LF in the registry", "dk_abc\n" + kInjected, false},
      {"CR LF in the environment", "dk_abc\r\n" + kInjected, true},
  };
  for (const auto& c : cases) {
    TwoPanels f;
    f.bad.seedProjects(fake::demoProjects());
    if (c.fromEnvironment) {
      f.box.setEnv("DOKPLOY_BAD_URL", f.bad.url());
      f.box.setEnv("DOKPLOY_BAD_KEY", c.key);
    } else {
      f.box.writeRegistry(json::array({{{"name", "bad"}, {"url", f.bad.url()}, {"apiKey", c.key}},
                                       {{"name", "good"}, {"url", f.good.url()}, {"apiKey", hostile::kGoodKey}}})
                              .dump());
    }
    const std::string registry = f.box.readRegistry();
    const std::string expected = f.goodProjects();
    fake::RunResult r = f.box.run({"projects"});
    EXPECT_EQ(r.out, f.badHeading() + "  error: GET \"" + f.bad.url() +
                         "/api/project.all\": header X-Api-Key holds a control character; request not sent\n" +
                         expected)
        << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    expectNotShown(r, "dk_abc");
    EXPECT_TRUE(f.bad.requests().empty()) << c.what;
    EXPECT_EQ(f.box.readRegistry(), registry) << c.what;
  }
}

// Values a panel hands out go into headers of other requests: the token of
// its monitoring service and the access key of a backup destination.
TEST(HostileHeaders, ValuesFromAPanelAreNotSentWithLineBreaks) {
  fake::PanelFixture f;
  fake::Monitoring monitoring("mon-token\r\n" + kInjected);
  monitoring.announceOn(f.panel);
  f.panel.on("settings.getDokployVersion", fake::ok("v0.30.0"));
  fake::Server storage;
  f.panel.on("destination.all", fake::ok(json::array({{{"destinationId", "d1"},
                                                       {"name", "main"},
                                                       {"endpoint", storage.url()},
                                                       {"accessKey", "AKID\r\n" + kInjected},
                                                       {"secretAccessKey", "storage-secret"},
                                                       {"bucket", "backups"}}})));
  f.box.setEnv("VANTOREL_BACKUP_POLL", "0");
  const std::string refused = "header Authorization holds a control character; request not sent";
  const std::string base = "http://127.0.0.1:" + std::to_string(monitoring.port());
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"alert", "prod", "--no-certs", "--require-metrics"},
       "ALERT  metrics unavailable: metrics fetch failed (is " + base + " reachable?): GET \"" + base +
           "/metrics?limit=1\": " + refused + "\n"},
      {{"dbbackup", "download", "prod", "--download", "out", "--search", "db/"},
       "  error: no backup file found under \"db/\": GET \"backups\": " + refused + "\n"},
  };
  for (const auto& c : cases) {
    fake::RunResult r = f.box.run(c.args);
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
    expectNotShown(r, "mon-token");
    expectNotShown(r, "AKID");
  }
  EXPECT_TRUE(monitoring.requests().empty());
  EXPECT_TRUE(storage.requests().empty());
}

TEST(HostileHeaders, ALogInAddressWithALineBreakIsNotSent) {
  fake::Panel panel;
  fake::serveLogin(panel);
  fake::Sandbox box;
  const std::string typed = panel.url() + "/\r\n" + kInjected;
  fake::RunResult r = box.run({"panel", "add", "p", typed, "--user", "ops@example.com", "--pass", "s3cret pass"});
  // The address is refused as it is typed, before a log-in could put it in
  // the Origin header.
  EXPECT_EQ(r.err, "error: the panel address holds a blank or control character (got \"" + panel.url() +
                       "/\\r\\nX-Injected: yes\")\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(panel.requests().empty());
  EXPECT_EQ(box.readRegistry(), "");
}

}  // namespace
