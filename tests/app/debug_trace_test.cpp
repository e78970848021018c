// --debug end to end: one line per request on standard error, for every
// kind of peer, and no secret in any of them.
#include <gtest/gtest.h>

#include <regex>

#include "support/catalogue_fixture.h"
#include "support/fake_auth.h"
#include "support/storage_fixture.h"

namespace {

using json = nlohmann::json;

// Every line of `err` is a trace line or an error line, and none holds a marker.
void expectClean(const fake::RunResult& r, const std::vector<std::string>& markers, const std::string& label) {
  // Both streams are searched for the markers, and a hit names the run by its label and prints the
  // whole stream. A marker must not be empty: find returns 0 for an empty string, which would
  // count as a leak.
  for (const std::string& marker : markers) {
    EXPECT_EQ(r.err.find(marker), std::string::npos) << label << "\n" << r.err;
    EXPECT_EQ(r.out.find(marker), std::string::npos) << label << "\n" << r.out;
  }
}

const std::regex kLine("debug: (GET|POST|PUT|DELETE|HEAD) \\S+ (\\d{3}|-) \\d+ms \\d+B");

// Lines that don't begin with "debug: " are skipped rather than failed, so error lines may stand
// between the traced ones without changing the count.
size_t traceLines(const std::string& err) {
  size_t n = 0;
  size_t start = 0;
  while (start < err.size()) {
    // For a last line without a newline, end is npos; end - start is then still a huge count,
    // which substr cuts to the rest of the text.
    size_t end = err.find('\n', start);
    std::string line = err.substr(start, end - start);
    if (line.rfind("debug: ", 0) == 0) {
      EXPECT_TRUE(std::regex_match(line, kLine)) << line;
      ++n;
    }
    // npos + 1 would wrap to 0 and start the loop over for good, so an unfinished last line moves
    // start to the end instead.
    start = end == std::string::npos ? err.size() : end + 1;
  }
  return n;
}

TEST(DebugTrace, PanelRequestsAndNotifications) {
  const std::string key = "MARKER-panel-key-77";
  const std::string token = "555:MARKER-telegram-token";
  fake::PanelFixture f("prod", key);
  f.panel.seedProjects(services_test::catalogue());  // a1 shop/api is done, a2 staging errs
  f.panel.on("settings.getDokployVersion", fake::ok("v1"));
  f.panel.on("application.stop", fake::ok(true));
  fake::Server hooks;
  hooks.onPathCall("/", [](const fake::Recorded&) { return fake::ok({{"ok", true}}); });
  f.box.setEnv("VANTOREL_TELEGRAM_API", hooks.url());

  fake::RunResult stop = f.box.run({"svc", "stop", "prod", "shop/api", "--debug"});
  EXPECT_EQ(stop.status, 0);
  EXPECT_EQ(traceLines(stop.err), 2u) << stop.err;
  EXPECT_NE(stop.err.find("debug: POST " + f.panel.url() + "/api/application.stop 200 "), std::string::npos);
  expectClean(stop, {key}, "svc");

  // From here the trace is asked for by the environment, so the alert runs below carry no --debug.
  f.box.setEnv("VANTOREL_DEBUG", "1");
  fake::RunResult alert = f.box.run({"alert", "prod", "--no-certs", "--webhook",
                                     hooks.url() + "/hooks/MARKER-hook-path", "--telegram", token + "@42"});
  EXPECT_EQ(alert.status, 1);  // the staging service errs
  // A webhook's path is itself secret and is masked whole, while the Telegram line keeps its
  // method name and hides the token, including the digits before the colon.
  EXPECT_NE(alert.err.find("debug: POST " + hooks.url() + "/*** "), std::string::npos) << alert.err;
  EXPECT_NE(alert.err.find("debug: POST " + hooks.url() + "/bot***/sendMessage "), std::string::npos) << alert.err;
  expectClean(alert, {key, "MARKER-telegram-token", "MARKER-hook-path"}, "alert");

  // The token may come from the environment instead.
  f.box.setEnv("VANTOREL_TELEGRAM_TOKEN", token);
  // The log still holds what the first alert sent; without clearing it, the count of one below
  // would be wrong.
  hooks.clearRequests();
  fake::RunResult fromEnv = f.box.run({"alert", "prod", "--no-certs", "--telegram", "42"});
  ASSERT_EQ(hooks.requests().size(), 1u);
  // The server gets the real token: masking changes the trace, not the request.
  EXPECT_EQ(hooks.requests()[0].path, "/bot" + token + "/sendMessage");
  expectClean(fromEnv, {key, "MARKER-telegram-token"}, "alert with the token from the environment");
}

TEST(DebugTrace, LogInKeepsThePasswordAndSessionOut) {
  fake::Panel panel;
  fake::Account account;
  account.password = "MARKER-pass-word";
  fake::serveLogin(panel, account);
  fake::Sandbox box;
  // The "-" makes the command take the password from standard input, given here as the second
  // argument.
  fake::RunResult r =
      box.run({"panel", "add", "p", panel.url(), "--user", account.email, "--pass", "-", "--debug"},
              account.password + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GE(traceLines(r.err), 3u) << r.err;
  expectClean(r, {account.password, account.session, account.newKey}, "log-in");
}

TEST(DebugTrace, StorageRequestsKeepTheSecretOut) {
  REQUIRE_OBJECT_STORE();
  backup_test::Stage s;
  s.destinations({backup_test::destination("d1", "main", s.http())});
  s.store->put("backups", "db/one.sql.gz", "one");
  s.mirrorEnv();
  fake::RunResult r = s.box.run({"dbbackup", "copy", "prod", "--search", "db/", "--debug"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The trace address shows the write going to the mirror bucket, though the object was put in
  // "backups".
  EXPECT_NE(r.err.find("debug: PUT http://" + s.store->endpoint() + "/mirror/"), std::string::npos) << r.err;
  EXPECT_GE(traceLines(r.err), 4u) << r.err;
  expectClean(r, {backup_test::kSecret, backup_test::kMirrorSecret}, "storage");
}

}  // namespace
