// panel add, edit and encrypt end to end: keys from --key or from a log-in
// against the fake panel's authentication service, and sealed storage.
#include <gtest/gtest.h>

#include "support/fake_auth.h"
#include "support/fake_panel.h"
#include "support/runner.h"
#include "support/silent_listener.h"

namespace {

using json = nlohmann::json;

using fake::Account;
using fake::RunResult;
using fake::Sandbox;

const std::string kEmptyAnswerText =
    "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', "
    "or a literal";

std::string registryOf(const std::vector<std::vector<std::string>>& panels) {
  std::string out = "[\n";
  for (size_t i = 0; i < panels.size(); ++i)
    out += "  {\n    \"name\": \"" + panels[i][0] + "\",\n    \"url\": \"" + panels[i][1] + "\",\n    \"apiKey\": \"" +
           panels[i][2] + "\"\n  }" + (i + 1 < panels.size() ? ",\n" : "\n");
  return out + "]";
}

// The header of `panel list` when every URL is as long as `url`.
std::string listHeader(const std::string& url) {
  return "NAME  URL" + std::string(url.size() - 1, ' ') + "KEY\n";
}

void expectNoSecret(const RunResult& r, const std::string& secret) {
  EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
}

TEST(PanelAdd, RefusalsLeaveTheFileAlone) {
  fake::Panel panel;
  Sandbox box;
  box.writePanels({{"a", "https://a.example", "ka"}});
  const std::string before = box.readRegistry();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"panel", "add", "b"}, "panel add NAME URL ..."},
      {{"panel", "add", "b", "", "--key", "k"}, "panel add NAME URL ..."},
      {{"panel", "add", "a", "https://x.example", "--key", "k"}, "panel \"a\" exists"},
      {{"panel", "add", "b", "https://x.example"}, "need --key or --user/--pass"},
      {{"panel", "add", "b", "https://x.example", "--key=", "--pass", "p"}, "need --key or --user/--pass"},
      {{"panel", "edit", "zz", "--key", "k"}, "unknown panel \"zz\""},
      {{"panel", "edit", "A", "--key", "k"}, "unknown panel \"A\""},
      // A key that reads as sealed would make the registry unreadable; one
      // with line breaks would add headers of its own to every request.
      {{"panel", "add", "b", "https://x.example", "--key", "enc:x"},
       "a key must not begin with \"enc:\", the mark of a sealed key"},
      {{"panel", "edit", "a", "--key", "enc:AAAA"}, "a key must not begin with \"enc:\", the mark of a sealed key"},
      {{"panel", "add", "b", "https://x.example", "--key", "k\r\nX-Injected: yes"},
       "a key must not hold control characters"},
      {{"panel", "edit", "a", "--key", "k\x1b"}, "a key must not hold control characters"},
  };
  for (const auto& c : cases) {
    RunResult r = box.run(c.args);
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, "error: " + c.message + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(box.readRegistry(), before);
  }
  EXPECT_TRUE(panel.requests().empty());
}

TEST(PanelAdd, AddressesAreCheckedBeforeAnythingIsWritten) {
  fake::Panel panel;
  fake::serveLogin(panel);
  const std::string mustBe = "the panel address must be http:// or https:// with a host (got ";
  struct Case {
    std::string url;
    std::string message;  // "" when accepted
  };
  const std::vector<Case> cases = {
      {"not-a-url", mustBe + "\"not-a-url\")"},
      {"ftp://x", mustBe + "\"ftp://x\")"},
      {"http://", mustBe + "\"http://\")"},
      {"http://[::1", mustBe + "\"http://[::1\")"},
      {"panel.example:3000", mustBe + "\"panel.example:3000\")"},
      {"http://exa mple.com", "the panel address holds a blank or control character (got \"http://exa mple.com\")"},
      {"http://h/\r\nX-Injected: yes",
       "the panel address holds a blank or control character (got \"http://h/\\r\\nX-Injected: yes\")"},
      {"http://h:0", "the panel address's port must be a number in 1-65535 (got \"http://h:0\")"},
      {"http://h:99999", "the panel address's port must be a number in 1-65535 (got \"http://h:99999\")"},
      {"https://ops:s3cret@p.example",
       "the panel address must not carry a user or password (got \"https://ops:***@p.example\")"},
      {"https://p.example/api", "the panel address ends in /api; give it without: https://p.example"},
      {"https://p.example/API/", "the panel address ends in /api; give it without: https://p.example"},
      {"http://127.0.0.1:3000/sub/api", "the panel address ends in /api; give it without: http://127.0.0.1:3000/sub"},
      {panel.url() + "/api/", "the panel address ends in /api; give it without: " + panel.url()},
      {"https://p.example", ""},
      {"http://127.0.0.1:3000", ""},
      {"http://[::1]:3000/sub/", ""},
      {"https://p.example/apis", ""},
  };
  for (const auto& c : cases) {
    // add to an empty home: on refusal the file is not even made.
    Sandbox fresh;
    RunResult added = fresh.run({"panel", "add", "p", c.url, "--key", "k"});
    EXPECT_EQ(added.out, "") << c.url;
    EXPECT_EQ(added.err, c.message.empty() ? "" : "error: " + c.message + "\n") << c.url;
    EXPECT_EQ(added.status, c.message.empty() ? 0 : 1) << c.url;
    EXPECT_EQ(fresh.readRegistry(), c.message.empty() ? registryOf({{"p", c.url, "k"}}) : "") << c.url;

    // edit: the file keeps its bytes; a log-in is not even tried.
    if (c.message.empty())
      continue;
    Sandbox box;
    box.writePanels({{"p", "https://old.example", "k"}});
    const std::string before = box.readRegistry();
    RunResult edited =
        box.run({"panel", "edit", "p", "--url", c.url, "--user", "ops@example.com", "--pass", "s3cret"});
    EXPECT_EQ(edited.err, "error: " + c.message + "\n") << c.url;
    EXPECT_EQ(edited.status, 1) << c.url;
    EXPECT_EQ(box.readRegistry(), before) << c.url;
  }
  EXPECT_TRUE(panel.requests().empty());
}

TEST(PanelAdd, KeyFromTheCommandLine) {
  fake::Panel panel;
  fake::serveLogin(panel);
  Sandbox box;
  box.setEnv("DOKPLOY_ENVONLY_KEY", "ek");
  box.setEnv("DOKPLOY_ENVONLY_URL", "https://env.example");
  struct Case {
    std::vector<std::string> args;
    std::string registry;
  };
  const std::vector<Case> cases = {
      {{"panel", "add", "a", "https://a.example/", "--key", "k1"}, registryOf({{"a", "https://a.example/", "k1"}})},
      // --key wins over --user: nothing is sent.
      {{"panel", "add", "b", panel.url(), "--key", "k2", "--user", "ops@example.com", "--pass", "x"},
       registryOf({{"a", "https://a.example/", "k1"}, {"b", panel.url(), "k2"}})},
      // The environment is not looked at: a file panel of the same name is added.
      {{"panel", "add", "envonly", "https://file.example", "--key", "k3"},
       registryOf({{"a", "https://a.example/", "k1"}, {"b", panel.url(), "k2"}, {"envonly", "https://file.example", "k3"}})},
      {{"panel", "edit", "a", "--url", "https://moved.example"},
       registryOf({{"a", "https://moved.example", "k1"}, {"b", panel.url(), "k2"}, {"envonly", "https://file.example", "k3"}})},
      {{"panel", "edit", "b", "--key", "k2-new"},
       registryOf({{"a", "https://moved.example", "k1"}, {"b", panel.url(), "k2-new"}, {"envonly", "https://file.example", "k3"}})},
      {{"panel", "edit", "b"},
       registryOf({{"a", "https://moved.example", "k1"}, {"b", panel.url(), "k2-new"}, {"envonly", "https://file.example", "k3"}})},
  };
  for (const auto& c : cases) {
    RunResult r = box.run(c.args);
    EXPECT_EQ(r.out, "") << c.args[1];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(box.readRegistry(), c.registry);
  }
  EXPECT_TRUE(panel.requests().empty());
  EXPECT_EQ(box.run({"panel", "edit", "envonly-x", "--key", "k"}).err, "error: unknown panel \"envonly-x\"\n");
  box.writePanels({});
  EXPECT_EQ(box.run({"panel", "edit", "envonly", "--key", "k"}).err, "error: unknown panel \"envonly\"\n");
}

TEST(PanelAdd, LogInCreatesAndChecksAKey) {
  fake::Panel panel;
  Account account;
  fake::serveLogin(panel, account);
  Sandbox box;
  const std::string typed = panel.url() + "/";
  RunResult r = box.run({"panel", "add", "p", typed, "--user", account.email, "--pass", account.password});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(box.readRegistry(), registryOf({{"p", typed, account.newKey}}));
  EXPECT_EQ(box.readRegistry().find(account.password), std::string::npos);

  // The key is made as the panel's web page makes it, without the rate
  // limit, and must pass more than one request before it is stored.
  EXPECT_EQ(panel.callLog(),
            (std::vector<std::string>{"POST auth/sign-in/email", "GET organization.all", "POST user.createApiKey",
                                      "GET settings.getDokployVersion", "GET settings.getDokployVersion"}));
  auto requests = panel.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].body, R"({"email":"ops@example.com","password":"s3cret pass"})");
  EXPECT_EQ(requests[2].body, R"({"metadata":{"organizationId":"org-1"},"name":"vantorel","rateLimitEnabled":false})");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].header("origin"), typed) << i;
    EXPECT_EQ(requests[i].header("content-type"), "application/json") << i;
    EXPECT_EQ(requests[i].header("x-api-key"), "") << i;
    EXPECT_EQ(fake::hasSession(requests[i], account), i > 0) << i;
  }
  for (size_t i = 3; i < 5; ++i) {
    EXPECT_EQ(requests[i].header("x-api-key"), account.newKey);
    EXPECT_FALSE(fake::hasSession(requests[i], account)) << "the API client keeps no cookies";
  }
}

TEST(PanelAdd, LogInVariants) {
  struct Case {
    std::string what;
    std::vector<std::string> options;
    Account account;
    std::string createBody;
  };
  Account noPassword;
  noPassword.password = "";
  const std::vector<Case> cases = {
      {"empty --key leads to a log-in", {"--key=", "--user", "ops@example.com", "--pass", "s3cret pass"}, Account(),
       R"({"metadata":{"organizationId":"org-1"},"name":"vantorel","rateLimitEnabled":false})"},
      {"--user without --pass signs in with an empty password", {"--user", "ops@example.com"}, noPassword,
       R"({"metadata":{"organizationId":"org-1"},"name":"vantorel","rateLimitEnabled":false})"},
  };
  for (const auto& c : cases) {
    fake::Panel panel;
    fake::serveLogin(panel, c.account);
    Sandbox box;
    std::vector<std::string> args = {"panel", "add", "p", panel.url()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = box.run(args);
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(box.readRegistry(), registryOf({{"p", panel.url(), c.account.newKey}})) << c.what;
    ASSERT_EQ(panel.calls("user.createApiKey").size(), 1u) << c.what;
    EXPECT_EQ(panel.calls("user.createApiKey")[0].body, c.createBody) << c.what;
    EXPECT_EQ(panel.calls("auth/sign-in/email")[0].bodyJSON()["password"], c.account.password) << c.what;
  }
}

// A panel that cannot name the organisation, one without the key procedure
// (the sign-in route's key creation then serves), or an older one without
// the version procedure, still gets its key stored.
TEST(PanelAdd, LogInOnOlderPanels) {
  const std::string withOrg = R"({"metadata":{"organizationId":"org-1"},"name":"vantorel","rateLimitEnabled":false})";
  const std::string withoutOrg = R"({"name":"vantorel","rateLimitEnabled":false})";
  struct Case {
    std::string what;
    std::string proc;
    fake::Reply reply;
    std::string createProc;
    std::string createBody;
  };
  const std::vector<Case> cases = {
      {"no organisation lookup", "organization.all", fake::status(404, "{}"), "user.createApiKey", withoutOrg},
      {"organisation list empty", "organization.all", fake::ok(json::array()), "user.createApiKey", withoutOrg},
      {"organisation without id", "organization.all", fake::ok(json::array({{{"name", "x"}}})), "user.createApiKey",
       withoutOrg},
      {"organisation answer not JSON", "organization.all", fake::status(200, "<html>", "text/html"),
       "user.createApiKey", withoutOrg},
      {"no key procedure", "user.createApiKey", fake::status(404, "{}"), "auth/api-key/create",
       R"({"metadata":{"organizationId":"org-1"},"name":"vantorel"})"},
      {"no version procedure", "settings.getDokployVersion", fake::status(404, "nope"), "user.createApiKey", withOrg},
      {"version check fails otherwise", "settings.getDokployVersion", fake::status(500, "boom"), "user.createApiKey",
       withOrg},
  };
  for (const auto& c : cases) {
    fake::Panel panel;
    Account account;
    fake::serveLogin(panel, account);
    panel.onPath("/api/" + c.proc, c.reply);
    Sandbox box;
    RunResult r = box.run({"panel", "add", "p", panel.url(), "--user", account.email, "--pass", account.password});
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(box.readRegistry(), registryOf({{"p", panel.url(), account.newKey}})) << c.what;
    ASSERT_EQ(panel.calls(c.createProc).size(), 1u) << c.what;
    EXPECT_EQ(panel.calls(c.createProc)[0].body, c.createBody) << c.what;
    if (c.createProc != "user.createApiKey")
      EXPECT_EQ(panel.calls("auth/api-key/create").size(), 1u) << c.what;
    else
      EXPECT_TRUE(panel.calls("auth/api-key/create").empty()) << c.what;
  }
}

TEST(PanelAdd, LogInFailuresStopAndSaveNothing) {
  Account account;
  const std::string tail = "; create a key in the panel and use --key";
  struct Case {
    std::string what;
    std::string path;  // "" when the log-in is left as it is
    fake::Reply reply;
    std::string password;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"wrong password, body kept as sent", "", {}, "wrong",
       "login: 401 Unauthorized: {\"message\":\"Unauthorized\"}"},
      {"sign-in refused with blanks", "/api/auth/sign-in/email", fake::status(403, " no \n", "text/plain"),
       account.password, "login: 403 Forbidden:  no \n"},
      {"creation refused", "/api/user.createApiKey", fake::status(403, "{\"message\":\"no\"}\n"), account.password,
       "api-key create failed (403 Forbidden: {\"message\":\"no\"}\n)" + tail},
      {"empty key", "/api/user.createApiKey", fake::ok({{"key", ""}}), account.password,
       "api-key create failed (<nil>)" + tail},
      {"no key member", "/api/user.createApiKey", fake::ok({{"id", "k"}}), account.password,
       "api-key create failed (<nil>)" + tail},
      {"key not a text", "/api/user.createApiKey", fake::ok({{"key", 42}}), account.password,
       "api-key create failed (<nil>)" + tail},
      {"empty answer", "/api/user.createApiKey", fake::status(200, ""), account.password,
       "api-key create failed (" + kEmptyAnswerText + ")" + tail},
      {"answer not an object", "/api/user.createApiKey", fake::ok(json::array({"k"})), account.password,
       "api-key create failed (answer is not a JSON object: array)" + tail},
      {"number beyond a double", "/api/user.createApiKey", fake::status(200, "{\"key\":1e500}"), account.password,
       "api-key create failed (number overflow parsing '1e500')" + tail},
      {"new key refused", "/api/settings.getDokployVersion", fake::status(401, "{\"message\":\"Unauthorized\"}"),
       account.password,
       "api key created but the panel refuses it (401 Unauthorized: {\"message\":\"Unauthorized\"})" + tail},
      {"new key forbidden", "/api/settings.getDokployVersion", fake::status(403, ""), account.password,
       "api key created but the panel refuses it (403 Forbidden: )" + tail},
  };
  for (const auto& c : cases) {
    fake::Panel panel;
    fake::serveLogin(panel, account);
    if (!c.path.empty())
      panel.onPath(c.path, c.reply);
    Sandbox box;
    box.writePanels({{"a", "https://a.example", "ka"}});
    const std::string before = box.readRegistry();
    RunResult r = box.run({"panel", "add", "p", panel.url(), "--user", account.email, "--pass", c.password});
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, "error: " + c.message + "\n") << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(box.readRegistry(), before) << c.what;
    expectNoSecret(r, account.password);
    expectNoSecret(r, account.newKey);
  }
}

// A key that works once and is refused next (a rate-limited key), and a
// refusal from the older key route that serves when the procedure is
// missing, stop as any other failed creation.
TEST(PanelAdd, LogInKeysRefusedLater) {
  Account account;
  const std::string tail = "; create a key in the panel and use --key";
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::vector<fake::Reply>>> script;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"second check refused",
       {{"/api/settings.getDokployVersion",
         {fake::ok("v0.30.2"), fake::status(401, "{\"message\":\"Rate limit exceeded\"}")}}},
       "api key created but the panel refuses it (401 Unauthorized: {\"message\":\"Rate limit exceeded\"})" + tail},
      {"older route refused",
       {{"/api/user.createApiKey", {fake::status(404, "{}")}},
        {"/api/auth/api-key/create", {fake::status(403, "{\"message\":\"no\"}")}}},
       "api-key create failed (403 Forbidden: {\"message\":\"no\"})" + tail},
  };
  for (const auto& c : cases) {
    fake::Panel panel;
    fake::serveLogin(panel, account);
    for (const auto& [path, replies] : c.script)
      panel.onPathSequence(path, replies);
    Sandbox box;
    RunResult r = box.run({"panel", "add", "p", panel.url(), "--user", account.email, "--pass", account.password});
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, "error: " + c.message + "\n") << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(box.readRegistry(), "") << c.what;
    expectNoSecret(r, account.newKey);
  }
}

// A key the panel refuses right after making it is deleted again with the
// log-in's session, so refused keys do not pile up on the panel.
TEST(PanelAdd, LogInDeletesARefusedKey) {
  Account account;
  const std::string refusedText =
      "error: api key created but the panel refuses it (401 Unauthorized: {\"message\":\"Unauthorized\"})";
  const std::string tail = "; create a key in the panel and use --key\n";
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, fake::Reply>> script;
    std::vector<std::string> deletions;  // the calls after the failed check
    std::string err;
  };
  const std::vector<Case> cases = {
      {"through the procedure", {}, {"POST user.deleteApiKey"}, refusedText + tail},
      {"through the sign-in route where the procedure is missing",
       {{"/api/user.deleteApiKey", fake::status(404, "{}")}},
       {"POST user.deleteApiKey", "POST auth/api-key/delete"},
       refusedText + tail},
      {"deletion refused",
       {{"/api/user.deleteApiKey", fake::status(500, "busy")}},
       {"POST user.deleteApiKey"},
       refusedText + "; deleting it failed: 500 Internal Server Error: busy" + tail},
      {"answer without the key's id",
       {{"/api/user.createApiKey", fake::ok({{"key", account.newKey}})}},
       {},
       refusedText + "; deleting it failed: the panel did not say its id" + tail},
  };
  for (const auto& c : cases) {
    fake::Panel panel;
    fake::serveLogin(panel, account);
    panel.onPath("/api/settings.getDokployVersion", fake::status(401, "{\"message\":\"Unauthorized\"}"));
    for (const auto& [path, reply] : c.script)
      panel.onPath(path, reply);
    Sandbox box;
    RunResult r = box.run({"panel", "add", "p", panel.url(), "--user", account.email, "--pass", account.password});
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(box.readRegistry(), "") << c.what;
    std::vector<std::string> log = panel.callLog();
    ASSERT_GE(log.size(), 4u) << c.what;
    EXPECT_EQ(log[3], "GET settings.getDokployVersion") << c.what;
    EXPECT_EQ(std::vector<std::string>(log.begin() + 4, log.end()), c.deletions) << c.what;
    for (const auto& request : panel.requests())
      if (request.path == "/api/user.deleteApiKey" || request.path == "/api/auth/api-key/delete") {
        EXPECT_TRUE(fake::hasSession(request, account)) << c.what;
        EXPECT_EQ(request.header("x-api-key"), "") << c.what;
        EXPECT_EQ(request.header("origin"), panel.url()) << c.what;
      }
    if (!c.deletions.empty()) {
      EXPECT_EQ(panel.calls("user.deleteApiKey").at(0).body, R"({"apiKeyId":"key-1"})") << c.what;
    }
    if (c.deletions.size() == 2) {
      EXPECT_EQ(panel.calls("auth/api-key/delete").at(0).body, R"({"keyId":"key-1"})") << c.what;
    }
    expectNoSecret(r, account.newKey);
    expectNoSecret(r, account.password);
  }
}

TEST(PanelAdd, LogInWithoutAnAnswer) {
  fake::ClosedPort closed;  // refuses every connection, held for the whole test
  const std::string closedURL = closed.url();
  Sandbox box;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {closedURL, "login: POST \"" + closedURL + "/api/auth/sign-in/email\": "},
      // Addresses that could never answer are refused before a log-in is tried.
      {"not a url at all", "the panel address holds a blank or control character (got \"not a url at all\")\n"},
      {"ftp://127.0.0.1/", "the panel address must be http:// or https:// with a host (got \"ftp://127.0.0.1/\")\n"},
  };
  for (const auto& [typed, prefix] : cases) {
    RunResult r = box.run({"panel", "add", "p", typed, "--user", "u@example.com", "--pass", "pw-secret"});
    EXPECT_EQ(r.err.rfind("error: " + prefix, 0), 0u) << r.err;
    EXPECT_EQ(r.status, 1);
    expectNoSecret(r, "pw-secret");
  }
  EXPECT_EQ(box.readRegistry(), "");
}

TEST(PanelAdd, EditLogsInAtTheNewURL) {
  fake::Panel panel;
  Account account;
  fake::serveLogin(panel, account);
  Sandbox box;
  box.writePanels({{"a", "https://a.example", "ka"}, {"b", "https://old.example", "kb"}});
  RunResult r = box.run({"panel", "edit", "b", "--url", panel.url(), "--user", account.email, "--pass",
                         account.password});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(box.readRegistry(), registryOf({{"a", "https://a.example", "ka"}, {"b", panel.url(), account.newKey}}));
  EXPECT_EQ(panel.calls("auth/sign-in/email").size(), 1u);
}

TEST(PanelAdd, SealedStorage) {
  fake::Panel panel;
  panel.seedProjects(json::array());
  Sandbox box;
  box.writePanels({{"a", panel.url(), "plain-key-aaaa"}, {"b", panel.url(), "plain-key-bbbb"}});
  box.setEnv("VANTOREL_PASSPHRASE", "pass phrase");

  ASSERT_EQ(box.run({"panel", "encrypt"}).status, 0);
  json first = json::parse(box.readRegistry());
  ASSERT_EQ(first.size(), 2u);
  for (const auto& p : first)
    EXPECT_EQ(p["apiKey"].get<std::string>().rfind("enc:", 0), 0u) << p;
  EXPECT_EQ(box.readRegistry().find("plain-key"), std::string::npos);

  RunResult again = box.run({"panel", "encrypt"});
  EXPECT_EQ(again.out + again.err, "");
  json second = json::parse(box.readRegistry());
  EXPECT_NE(first[0]["apiKey"], second[0]["apiKey"]);
  EXPECT_NE(first[1]["apiKey"], second[1]["apiKey"]);

  RunResult added = box.run({"panel", "add", "c", panel.url(), "--key", "new-key-cccc"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(box.readRegistry().find("new-key"), std::string::npos);
  EXPECT_EQ(box.run({"panel", "list"}).out,
            listHeader(panel.url()) +
            "a     " + panel.url() + "  ***aaaa\n"
            "b     " + panel.url() + "  ***bbbb\n"
            "c     " + panel.url() + "  ***cccc\n");

  // The panel receives the plain key.
  EXPECT_EQ(box.run({"projects", "a"}).status, 0);
  const size_t served = panel.calls("project.all").size();
  ASSERT_GT(served, 0u);
  for (const auto& call : panel.calls("project.all"))
    EXPECT_EQ(call.header("x-api-key"), "plain-key-aaaa");

  const std::string sealed = box.readRegistry();
  struct Case {
    std::string passphrase;
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", {"panel", "add", "d", "https://d.example", "--key", "k"}, "config is encrypted; set VANTOREL_PASSPHRASE"},
      {"", {"projects"}, "config is encrypted; set VANTOREL_PASSPHRASE"},
      {"", {"panel", "encrypt"}, "config is encrypted; set VANTOREL_PASSPHRASE"},
      {"other phrase", {"projects", "a"}, "wrong passphrase"},
      {"other phrase", {"panel", "add", "d", "https://d.example", "--key", "k"}, "wrong passphrase"},
  };
  for (const auto& c : cases) {
    if (c.passphrase.empty())
      box.unsetEnv("VANTOREL_PASSPHRASE");
    else
      box.setEnv("VANTOREL_PASSPHRASE", c.passphrase);
    RunResult r = box.run(c.args);
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, "error: " + c.message + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(box.readRegistry(), sealed);
  }
  EXPECT_EQ(panel.calls("project.all").size(), served) << "no panel is asked with a key unopened";

  // The list still shows every panel, and why its key cannot be opened.
  for (const auto& [phrase, reason] : std::vector<std::pair<std::string, std::string>>{
           {"", "config is encrypted; set VANTOREL_PASSPHRASE"}, {"other phrase", "wrong passphrase"}}) {
    if (phrase.empty())
      box.unsetEnv("VANTOREL_PASSPHRASE");
    else
      box.setEnv("VANTOREL_PASSPHRASE", phrase);
    RunResult list = box.run({"panel", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("a     " + panel.url() + "  (cannot open: " + reason + ")\n"), std::string::npos)
        << list.out;
    EXPECT_EQ(box.readRegistry(), sealed);
  }

  // Without the passphrase, an encrypt of plain keys writes them plain.
  box.unsetEnv("VANTOREL_PASSPHRASE");
  box.writePanels({{"a", "https://a.example", "ka"}});
  EXPECT_EQ(box.run({"panel", "encrypt"}).status, 0);
  EXPECT_EQ(box.readRegistry(), registryOf({{"a", "https://a.example", "ka"}}));
}

// A key that cannot be opened (here one that only looks sealed) stops the
// commands of its own panel; the others, and list, rm and edit, go on, so
// the registry can be mended.
TEST(PanelAdd, KeyThatCannotBeOpenedStopsOnlyItsPanel) {
  fake::Panel panel;
  panel.seedProjects(json::array());
  Sandbox box;
  box.setEnv("VANTOREL_PASSPHRASE", "pass phrase");
  box.writePanels({{"good", panel.url(), "plain-key-1111"}, {"bad", panel.url(), "enc:x"}});

  RunResult good = box.run({"projects", "good"});
  EXPECT_EQ(good.status, 0) << good.err;
  const size_t served = panel.requests().size();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"projects", "bad"}, {"projects"}}) {
    RunResult r = box.run(args);
    EXPECT_EQ(r.out, "") << args.size();
    EXPECT_EQ(r.err, "error: bad encrypted key\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(panel.requests().size(), served) << "no panel is asked when a selected key is unopened";

  RunResult list = box.run({"panel", "list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("bad   " + panel.url() + "  (cannot open: bad encrypted key)\n"), std::string::npos)
      << list.out;

  // An edit of the other panel writes the unopened key back unchanged.
  ASSERT_EQ(box.run({"panel", "edit", "good", "--url", panel.url() + "/"}).status, 0);
  json stored = json::parse(box.readRegistry());
  EXPECT_EQ(stored[1]["apiKey"], "enc:x");
  EXPECT_EQ(stored[0]["apiKey"].get<std::string>().rfind("enc:", 0), 0u) << "the good key is sealed now";

  // A new key mends the panel; rm removes it just as well.
  ASSERT_EQ(box.run({"panel", "edit", "bad", "--key", "fresh-key-2222"}).status, 0);
  EXPECT_EQ(box.run({"projects", "bad"}).status, 0);
  ASSERT_EQ(box.run({"panel", "rm", "bad"}).status, 0);
  EXPECT_EQ(json::parse(box.readRegistry()).size(), 1u);
  EXPECT_EQ(panel.calls("project.all").back().header("x-api-key"), "fresh-key-2222");
}

// A panel that hands out a key that would read as sealed, or would add
// headers, gets no entry.
TEST(PanelAdd, LogInRefusesAnUnusableKey) {
  for (const std::string& bad : {std::string("enc:abc"), std::string("k\r\nX-Injected: yes")}) {
    fake::Panel panel;
    Account account;
    account.newKey = bad;
    fake::serveLogin(panel, account);
    Sandbox box;
    RunResult r = box.run({"panel", "add", "p", panel.url(), "--user", account.email, "--pass", account.password});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("error: api-key create failed (a key must not ", 0), 0u) << r.err;
    EXPECT_EQ(box.readRegistry(), "");
    EXPECT_TRUE(panel.calls("settings.getDokployVersion").empty());
  }
}

TEST(PanelAdd, SealedLogInKey) {
  fake::Panel panel;
  Account account;
  fake::serveLogin(panel, account);
  Sandbox box;
  box.setEnv("VANTOREL_PASSPHRASE", "pass phrase");
  RunResult r = box.run({"panel", "add", "p", panel.url(), "--user", account.email, "--pass", account.password});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string stored = json::parse(box.readRegistry())[0]["apiKey"];
  EXPECT_EQ(stored.rfind("enc:", 0), 0u);
  EXPECT_EQ(box.readRegistry().find(account.newKey), std::string::npos);
  EXPECT_EQ(box.run({"panel", "list"}).out, listHeader(panel.url()) + "p     " + panel.url() + "  ***9a8b\n");
}

}  // namespace
