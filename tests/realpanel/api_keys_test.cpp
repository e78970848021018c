// apikey create|list|rm, with the limits and lifetime the panel then keeps.
#include <gtest/gtest.h>

#include <ctime>

#include "realpanel/kit.h"
#include "realpanel/world.h"

namespace realpanel {
namespace {

using fake::RunResult;

constexpr long long kDayMillis = 86400000;

// Unix seconds of an ISO-8601 UTC time "YYYY-MM-DDTHH:MM:SS...", -1 when
// the text is not one.
long long unixSeconds(const std::string& text) {
  std::tm t{};
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                  &t.tm_sec) != 6)
    return -1;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return static_cast<long long>(timegm(&t));
}

TEST(APIKeys, CreateListAndRemove) {
  Tool tool;
  struct Case {
    std::string name;
    std::vector<std::string> options;
    json limits;      // rateLimitEnabled, and the other members when enabled
    int expiresDays;  // 0: no expiry
  };
  const std::vector<Case> cases = {
      {runTag() + "-plain", {}, {{"rateLimitEnabled", false}}, 0},
      {runTag() + "-limited",
       {"--rate-limit", "50"},
       {{"rateLimitEnabled", true}, {"rateLimitMax", 50}, {"rateLimitTimeWindow", kDayMillis}},
       0},
      {runTag() + "-expiring", {"--days", "2"}, {{"rateLimitEnabled", false}}, 2},
  };
  const long long started = std::time(nullptr);
  std::vector<std::string> keys;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"apikey", "create", "rp", c.name};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult created = tool.run(args);
    const std::string name = c.name;
    atEnd("API key " + name, [name] {
      std::string why;
      Tool cleaner;
      for (const json& k : apiKeysOf(cleaner))
        if (textAt(k, {"name"}) == name)
          why += cleaner.attempt("POST", "user.deleteApiKey", {{"apiKeyId", textAt(k, {"id"})}});
      return why;
    });
    const std::string prefix = heading() + "  created key ";
    std::string key;
    if (created.out.rfind(prefix, 0) == 0 && created.out.back() == '\n')
      key = created.out.substr(prefix.size(), created.out.size() - prefix.size() - 1);
    addSecret(key);
    const std::string seen = has(created.out, "created key") ? "(output withheld: it may hold a key)" : shown(created);
    EXPECT_EQ(created.status, 0) << seen;
    EXPECT_FALSE(key.empty()) << seen;
    keys.push_back(key);
  }
  const long long finished = std::time(nullptr);

  json stored = apiKeysOf(tool);
  std::vector<std::string> ids;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    json k = findBy(stored, "name", c.name);
    ASSERT_TRUE(k.is_object()) << c.name << " is not on the panel";
    const std::string id = textAt(k, {"id"});
    ids.push_back(id);
    for (const auto& [member, value] : c.limits.items())
      EXPECT_EQ(k[member], value) << c.name << " " << member;
    EXPECT_EQ(json::parse(textAt(k, {"metadata"}), nullptr, false), json({{"organizationId", world().organizationId}}))
        << c.name;
    if (c.expiresDays == 0) {
      EXPECT_TRUE(k["expiresAt"].is_null()) << c.name;
    } else {
      const long long expires = unixSeconds(textAt(k, {"expiresAt"}));
      EXPECT_GE(expires, started + c.expiresDays * 86400 - 5) << textAt(k, {"expiresAt"});
      EXPECT_LE(expires, finished + c.expiresDays * 86400 + 5) << textAt(k, {"expiresAt"});
    }

    Tool other;  // the new key works
    other.setEnv("DOKPLOY_RP_KEY", keys[i]);
    RunResult used = other.run({"raw", "rp", "GET", "settings.getDokployVersion"});
    EXPECT_EQ(used.status, 0) << c.name << ": " << hide(used.err);
  }

  RunResult listed = tool.run({"apikey", "list", "rp", "--json"});
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(findBy(records(listed), "id", ids[i]),
              json({{"expires", textAt(findBy(stored, "id", ids[i]), {"expiresAt"})},
                    {"id", ids[i]},
                    {"name", cases[i].name},
                    {"panel", "rp"}}))
        << shown(listed);
    EXPECT_FALSE(!keys[i].empty() && has(listed.out, keys[i])) << "apikey list shows a key's text";
  }

  for (const std::string& id : ids) {
    RunResult rm = tool.run({"apikey", "rm", "rp", id});
    EXPECT_EQ(rm.out, heading() + "  api key " + id + " deleted\n") << shown(rm);
  }
  stored = apiKeysOf(tool);
  for (const std::string& id : ids)
    EXPECT_TRUE(findBy(stored, "id", id).is_null()) << id << " is still on the panel";
}

}  // namespace
}  // namespace realpanel
