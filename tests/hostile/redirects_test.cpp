// Peers that redirect: a key, a password or a bot token goes only where the
// request was addressed; a webhook may move, carrying nothing of ours.
#include "hostile/two_panels.h"

#include "support/fake_auth.h"
#include "support/panel_fixture.h"

namespace {

using hostile::json;
using hostile::TwoPanels;

fake::Reply redirect(int code, const std::string& location) {
  fake::Reply reply = fake::status(code, "moved");
  reply.headers = {{"Location", location}};
  return reply;
}

std::string refusal(const std::string& target) {
  return "redirected to another host: " + target + "; update the panel's address";
}

TEST(HostileRedirects, APanelKeyGoesNowhereElse) {
  fake::Panel elsewhere;
  elsewhere.seedProjects(fake::demoProjects());
  const std::string target = elsewhere.url() + "/api/project.all";
  const int port = elsewhere.port();
  struct Case {
    int code;
    std::string location;
  };
  const std::vector<Case> cases = {
      {302, target},
      {307, target},
      {301, target},
      {308, target},
      // The same machine under another name is another host.
      {302, "http://localhost:" + std::to_string(port) + "/api/project.all"},
  };
  for (const auto& c : cases) {
    TwoPanels f;
    f.bad.on("project.all", redirect(c.code, c.location));
    f.expectProjectsError(refusal(c.location), std::to_string(c.code) + " " + c.location);
    EXPECT_TRUE(elsewhere.requests().empty()) << c.location;
  }
}

// Within the panel's own address a redirect is followed as a browser would.
TEST(HostileRedirects, SameAddressIsFollowed) {
  struct Case {
    int code;
    std::string method, body;  // of the request that arrives at the new place
  };
  const std::vector<Case> cases = {
      {307, "POST", R"({"a":1})"},
      {308, "POST", R"({"a":1})"},
      {302, "GET", ""},
      {303, "GET", ""},
  };
  for (const auto& c : cases) {
    TwoPanels f;
    f.bad.on("some.proc", redirect(c.code, "/api/moved.proc"));
    f.bad.on("moved.proc", fake::ok({{"ok", true}}));
    fake::RunResult r = f.box.run({"raw", "bad", "POST", "some.proc", R"({"a":1})"});
    EXPECT_EQ(r.out, "{\n  \"ok\": true\n}\n") << c.code;
    EXPECT_EQ(r.status, 0) << r.err;
    auto moved = f.bad.calls("moved.proc");
    ASSERT_EQ(moved.size(), 1u) << c.code;
    EXPECT_EQ(moved[0].method, c.method) << c.code;
    EXPECT_EQ(moved[0].body, c.body) << c.code;
    EXPECT_EQ(moved[0].header("X-Api-Key"), hostile::kBadKey);
  }
}

TEST(HostileRedirects, EndlessRedirectsStop) {
  TwoPanels f;
  f.bad.on("project.all", redirect(302, "/api/project.all"));
  f.expectProjectsError("GET \"" + f.bad.url() + "/api/project.all\": more than 10 redirects", "loop");
  EXPECT_EQ(f.bad.calls("project.all").size(), 11u);
}

// A sign-in that answers 307 would have the e-mail and password posted to
// the new address.
TEST(HostileRedirects, LogInSendsNothingToAnotherAddress) {
  fake::Panel panel, elsewhere;
  fake::Account account;
  fake::serveLogin(panel, account);
  fake::serveLogin(elsewhere, account);
  fake::Sandbox box;
  box.writePanels({{"a", "https://a.example", "ka"}});
  const std::string before = box.readRegistry();
  struct Case {
    std::string path;  // the step of the log-in that redirects
    std::string error;
  };
  const std::string signIn = elsewhere.url() + "/api/auth/sign-in/email";
  const std::string create = elsewhere.url() + "/api/user.createApiKey";
  const std::vector<Case> cases = {
      {"/api/auth/sign-in/email", "login: " + refusal(signIn)},
      {"/api/user.createApiKey",
       "api-key create failed (" + refusal(create) + "); create a key in the panel and use --key"},
  };
  for (const auto& c : cases) {
    fake::serveLogin(panel, account);
    panel.onPath(c.path, redirect(307, elsewhere.url() + c.path));
    fake::RunResult r =
        box.run({"panel", "add", "p", panel.url(), "--user", account.email, "--pass", account.password});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + c.error + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(elsewhere.requests().empty()) << c.path;
    EXPECT_EQ(box.readRegistry(), before);
    EXPECT_EQ(r.err.find(account.password), std::string::npos);
  }
}

// An alert goes out while the webhook and the Telegram stand-in both
// redirect to a third server.
TEST(HostileRedirects, WebhookMayMoveTelegramTokenMayNot) {
  fake::PanelFixture f;
  fake::Server webhook, telegram, elsewhere;
  f.panel.on("settings.getDokployVersion", fake::status(500, "down"));
  webhook.onPath("/hook", redirect(307, elsewhere.url() + "/moved-hook"));
  elsewhere.onPath("/moved-hook", fake::status(204, ""));
  const std::string tokenPath = "/bot123:ABC/sendMessage";
  telegram.onPath(tokenPath, redirect(307, elsewhere.url() + tokenPath));
  f.box.setEnv("VANTOREL_TELEGRAM_API", telegram.url());

  // Credentials in the webhook address are for the webhook's host only.
  const std::string hook = "http://hook-user:hook-pass@127.0.0.1:" + std::to_string(webhook.port()) + "/hook";
  fake::RunResult r = f.box.run({"alert", "prod", "--webhook", hook, "--telegram", "123:ABC@42"});
  const std::string message = "panel DOWN: 500 Internal Server Error: down";
  EXPECT_EQ(r.out, f.heading() + "LEVEL  MESSAGE\nALERT  " + message + "\n");
  EXPECT_EQ(r.status, 1);

  ASSERT_EQ(webhook.requests().size(), 1u);
  EXPECT_NE(webhook.requests()[0].header("Authorization"), "");
  auto moved = elsewhere.requestsTo("/moved-hook");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].method, "POST");
  EXPECT_EQ(moved[0].bodyJSON(), json({{"content", "prod: " + message}, {"text", "prod: " + message}}));
  EXPECT_EQ(moved[0].header("Content-Type"), "application/json");
  EXPECT_EQ(moved[0].header("Authorization"), "");

  EXPECT_EQ(telegram.requests().size(), 1u);
  EXPECT_TRUE(elsewhere.requestsTo(tokenPath).empty());
}

}  // namespace
