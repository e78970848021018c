// apikey list|create|rm: the API keys of the user whose key the tool uses.
#include "commands/commands.h"
#include "panel/api_client.h"
#include "panel/organisations.h"
#include "util/readers.h"

namespace vantorel {

using nlohmann::json;

namespace {

constexpr double kSecondsPerDay = 86400;
constexpr double kRateLimitWindowMs = 86400000;  // one day

Err listKeys(const Panel& panel, Report& out) {
  json user;
  if (Err e = call(panel, "GET", "user.get", nullptr, &user, Expect::Object))
    return e;
  // Current panels nest the keys under "user".
  const json* keys = &member(user, "apiKeys");
  if (keys->is_null())
    keys = &member(member(user, "user"), "apiKeys");
  Table rows = {{"NAME", "ID", "EXPIRES"}};
  for (const json& key : list(*keys))
    rows.push_back({str(member(key, "name")), str(member(key, "id")), str(member(key, "expiresAt"))});
  out.table(rows);
  return Err();
}

Err createKey(const Panel& panel, const std::string& name, const Options& f, Report& out) {
  json metadata = json::object();
  // Current panels refuse a key without its organisation.
  std::string organisation = f.text("org").empty() ? firstOrganisationOf(panel) : f.text("org");
  if (!organisation.empty())
    metadata["organizationId"] = organisation;
  json body = {{"name", name}, {"metadata", metadata}};
  int64_t days = f.number("days", 0);
  if (days > 0)
    body["expiresIn"] = static_cast<double>(days) * kSecondsPerDay;
  // Without this the panel's auth library limits a key to ten checks a
  // day, about five requests. --rate-limit asks for a limit of its own.
  int64_t limit = f.number("rate-limit", 0);
  body["rateLimitEnabled"] = limit > 0;
  if (limit > 0) {
    body["rateLimitMax"] = static_cast<double>(limit);
    body["rateLimitTimeWindow"] = kRateLimitWindowMs;
  }
  json answer;
  if (Err e = post(panel, "user.createApiKey", body, &answer, Expect::Object))
    return e;
  // The one place where a key's text is shown: the operator asked for it.
  out.done("created key " + str(member(answer, "key")));
  return Err();
}

Err removeKey(const Panel& panel, const std::string& id, Report& out) {
  if (Err e = post(panel, "user.deleteApiKey", {{"apiKeyId", id}}))
    return e;
  out.done("api key " + id + " deleted");
  return Err();
}

}  // namespace

Err cmdAPIKey(const Panel& panel, const Words& words, const Options& f, Report& out) {
  const std::string target = wordAt(words, 1);
  return runAction({{"list", [&] { return listKeys(panel, out); }},
                    {"create", [&] { return createKey(panel, target, f, out); }},
                    {"rm", [&] { return removeKey(panel, target, out); }}},
                   wordAt(words, 0), "apikey list|create|rm");
}

}  // namespace vantorel
