// Secrets off the command line: --key - and --pass - read standard input;
// names that could never be selected are refused before anything is written.
#include <gtest/gtest.h>

#include "support/fake_auth.h"
#include "support/fake_panel.h"
#include "support/runner.h"

namespace {

const std::string kBefore = R"([
  {
    "name": "old",
    "url": "http://127.0.0.1:1",
    "apiKey": "old-key"
  }
])";

std::string registryWith(const std::string& name, const std::string& url, const std::string& key) {
  return kBefore.substr(0, kBefore.size() - 2) + ",\n  {\n    \"name\": \"" + name + "\",\n    \"url\": \"" + url +
         "\",\n    \"apiKey\": \"" + key + "\"\n  }\n]";
}

TEST(PanelSecrets, KeyFromStandardInputAndRefusedNames) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string err;       // "" for success
    std::string registry;  // after the run
  };
  const std::string url = "http://127.0.0.1:2";
  const std::vector<Case> cases = {
      {{"panel", "add", "p", url, "--key", "-"}, "dk_from-stdin\r\n", "", registryWith("p", url, "dk_from-stdin")},
      {{"panel", "add", "p", url, "--key", "-"}, "dk_no-newline", "", registryWith("p", url, "dk_no-newline")},
      {{"panel", "add", "p", url, "--key", "-"}, "", "error: --key -: no key on standard input\n", kBefore},
      {{"panel", "add", "p", url, "--key", "-"}, "\n", "error: --key -: no key on standard input\n", kBefore},
      {{"panel", "add", "p", url, "--key", "-", "--pass", "-"}, "x\n",
       "error: only one of --key - and --pass - can read standard input\n", kBefore},
      {{"panel", "add", "all", url, "--key", "k"}, "", "error: panel name \"all\" is taken: it selects every panel\n",
       kBefore},
      {{"panel", "add", "a b", url, "--key", "k"}, "",
       "error: panel name \"a b\" holds white space; choose one word\n", kBefore},
      {{"panel", "add", "a\tb", url, "--key", "-"}, "k\n",
       "error: panel name \"a\\tb\" holds white space; choose one word\n", kBefore},
      {{"panel", "edit", "old", "--key", "-"}, "dk_new\n", "",
       R"([
  {
    "name": "old",
    "url": "http://127.0.0.1:1",
    "apiKey": "dk_new"
  }
])"},
  };
  for (const auto& c : cases) {
    fake::Sandbox box;
    box.writeRegistry(kBefore);
    fake::RunResult r = box.run(c.args, c.input);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << label;
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(box.readRegistry(), c.registry) << label;
  }
}

TEST(PanelSecrets, PasswordFromStandardInput) {
  fake::Panel panel;
  fake::Account account;
  fake::serveLogin(panel, account);
  fake::Sandbox box;
  fake::RunResult r =
      box.run({"panel", "add", "p", panel.url(), "--user", account.email, "--pass", "-"}, account.password + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(box.readRegistry().find(account.newKey), std::string::npos);
  ASSERT_FALSE(panel.calls("auth/sign-in/email").empty());
  EXPECT_EQ(panel.calls("auth/sign-in/email")[0].bodyJSON()["password"], account.password);
}

}  // namespace
