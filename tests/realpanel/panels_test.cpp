// panel add against the real panel: by key, and by log-in, whose new key
// must outlast the panel's default limit of five requests a day.
#include <gtest/gtest.h>

#include <set>

#include "realpanel/kit.h"
#include "realpanel/world.h"

namespace realpanel {
namespace {

using fake::RunResult;

std::set<std::string> idsOf(const json& keys) {
  std::set<std::string> ids;
  for (const json& k : keys)
    ids.insert(textAt(k, {"id"}));
  return ids;
}

// The key the registry file holds for `name`, "" when none.
std::string storedKey(const Tool& tool, const std::string& name) {
  // With exceptions off, a registry that is not JSON gives a discarded value; findBy takes it for
  // no list, and the result is "".
  json panels = json::parse(tool.box().readRegistry(), nullptr, false);
  return textAt(findBy(panels, "name", name), {"apiKey"});
}

TEST(PanelAdd, ByKeyReachesTheSharedProject) {
  Tool tool;
  RunResult add = tool.run({"panel", "add", "bykey", kit().url, "--key", kit().key});
  ASSERT_EQ(add.status, 0) << shown(add);
  // A successful add prints nothing on either stream.
  EXPECT_EQ(add.out + add.err, "");
  EXPECT_EQ(storedKey(tool, "bykey"), kit().key);

  RunResult projects = tool.run({"projects", "bykey", "--json"});
  EXPECT_EQ(projects.status, 0) << shown(projects);
  // The whole row is compared, so an extra or missing column fails too. The counts are texts, not
  // numbers.
  EXPECT_EQ(findBy(records(projects), "project", world().project), json({{"active", "0"},
                                                                         {"panel", "bykey"},
                                                                         {"project", world().project},
                                                                         {"services", std::to_string(world().services().size())},
                                                                         {"state", "inactive"}}))
      << shown(projects);
}

TEST(PanelAdd, ByLogInMakesAKeyWithoutRateLimit) {
  Tool tool;
  // Taken before the log-in, because the new key is recognised only by its id not being in this
  // set.
  const std::set<std::string> before = idsOf(apiKeysOf(tool));
  RunResult add = tool.run({"panel", "add", "login", kit().url, "--user", kit().email, "--pass", kit().password});
  const std::string key = storedKey(tool, "login");
  // Registered before the first assertion that prints the run, so a failure message cannot show
  // the new key.
  addSecret(key);
  ASSERT_EQ(add.status, 0) << shown(add);
  EXPECT_EQ(add.out + add.err, "");
  ASSERT_FALSE(key.empty());
  EXPECT_NE(key, kit().key);

  json made = json::array();
  for (const json& k : apiKeysOf(tool))
    if (!before.count(textAt(k, {"id"})))
      made.push_back(k);
  // Exactly one new key: none would leave made[0] without an element, and several would leave the
  // checks below looking at an arbitrary one.
  ASSERT_EQ(made.size(), 1u) << "keys the log-in made";
  const json& k = made[0];
  const std::string id = textAt(k, {"id"});
  // Registered before the checks on the key, so it is deleted even when they fail. The id is
  // captured by value and the lambda makes its own Tool, so nothing here depends on this test's
  // locals.
  atEnd("the log-in key " + id, [id] { return Tool().attempt("POST", "user.deleteApiKey", {{"apiKeyId", id}}); });
  EXPECT_EQ(k["name"], "vantorel");
  EXPECT_EQ(k["rateLimitEnabled"], false) << "a limited key dies after five requests";
  // The panel gives the metadata as a text that itself holds JSON, hence the second parse.
  EXPECT_EQ(json::parse(textAt(k, {"metadata"}), nullptr, false), json({{"organizationId", world().organizationId}}));

  // Every request is verified twice; the default limit is ten verifications.
  for (int i = 1; i <= 12; ++i) {
    // At two verifications a request, a limit of ten would be used up after five requests and the
    // sixth would fail; twelve go well past that.
    RunResult r = tool.run({"raw", "login", "GET", "project.all"});
    ASSERT_EQ(r.status, 0) << "request " << i << " with the log-in key: " << hide(r.err);
  }
  RunResult projects = tool.run({"projects", "login"});
  EXPECT_EQ(projects.status, 0) << shown(projects);
  EXPECT_TRUE(has(projects.out, world().project)) << shown(projects);
}

TEST(PanelAdd, WrongPasswordStopsAtTheSignIn) {
  Tool tool;
  // The run tag makes the password one that cannot be right by accident, while the email is the
  // real one.
  RunResult r = tool.run({"panel", "add", "bad", kit().url, "--user", kit().email, "--pass", "not-" + runTag()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // rfind with position 0 tests the start only; the panel's own wording after the prefix is left
  // open.
  EXPECT_EQ(r.err.rfind("error: login: 401 Unauthorized: ", 0), 0u) << shown(r);
  EXPECT_EQ(tool.box().readRegistry(), "") << "nothing is saved";
}

}  // namespace
}  // namespace realpanel
