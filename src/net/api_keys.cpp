// apikey list|create|rm: the API keys of the user whose key the tool uses.
#include "core/api_client.h"
#include "core/output.h"
#include "core/readers.h"
#include "main/commands.h"

namespace {

constexpr double kSecondsPerDay = 86400;
constexpr double kRateLimitWindowMs = 86400000;  // one day

std::string wordAt(const Words& words, size_t k) {
  return k < words.size() ? words[k] : "";
}

Err listKeys(const Panel& panel) {
  json user;
  if (Err e = call(panel, "GET", "user.get", nullptr, &user, Target::Object))
    return e;
  // Current panels nest the keys under "user".
  const json* keys = &member(user, "apiKeys");
  if (keys->is_null())
    keys = &member(member(user, "user"), "apiKeys");
  Table rows = {{"NAME", "ID", "EXPIRES"}};
  for (const json& key : list(*keys))
    rows.push_back({str(member(key, "name")), str(member(key, "id")), str(member(key, "expiresAt"))});
  table(rows);
  return Err();
}

// The organisation a new key belongs to: --org, else the panel's first
// organisation; "" when neither is known. Current panels refuse a key
// without one.
std::string organisationFor(const Panel& panel, const F& f) {
  if (!f.s("org").empty())
    return f.s("org");
  json orgs;
  if (call(panel, "GET", "organization.all", nullptr, &orgs))
    return "";
  std::vector<json> all = list(orgs);
  if (all.empty() || !member(all[0], "id").is_string())
    return "";
  return member(all[0], "id").get<std::string>();
}

Err createKey(const Panel& panel, const std::string& name, const F& f) {
  json metadata = json::object();
  std::string organisation = organisationFor(panel, f);
  if (!organisation.empty())
    metadata["organizationId"] = organisation;
  json body = {{"name", name}, {"metadata", metadata}};
  int64_t days = f.n("days", 0);
  if (days > 0)
    body["expiresIn"] = static_cast<double>(days) * kSecondsPerDay;
  // Without this the panel's auth library limits a key to ten checks a
  // day, about five requests. --rate-limit asks for a limit of its own.
  int64_t limit = f.n("rate-limit", 0);
  body["rateLimitEnabled"] = limit > 0;
  if (limit > 0) {
    body["rateLimitMax"] = static_cast<double>(limit);
    body["rateLimitTimeWindow"] = kRateLimitWindowMs;
  }
  json answer;
  if (Err e = post(panel, "user.createApiKey", body, &answer, Target::Object))
    return e;
  // The one place where a key's text is shown: the operator asked for it.
  done("created key " + str(member(answer, "key")));
  return Err();
}

}  // namespace

Err cmdAPIKey(const Panel& panel, const Words& words, const F& f) {
  const std::string action = wordAt(words, 0), target = wordAt(words, 1);
  if (action == "list")
    return listKeys(panel);
  if (action == "create")
    return createKey(panel, target, f);
  if (action == "rm") {
    if (Err e = post(panel, "user.deleteApiKey", {{"apiKeyId", target}}))
      return e;
    done("api key " + target + " deleted");
    return Err();
  }
  return Err("apikey list|create|rm");
}
