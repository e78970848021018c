// backup [NAME]: a backup of the panel's own data to a destination, then
// downloaded or mirrored when asked.
#include "commands/backup_steps.h"
#include "commands/commands.h"
#include "panel/api_client.h"
#include "panel/destinations.h"
#include "util/dry_run.h"
#include "util/readers.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The web-server backup configuration for destination `dest`, or null. A
// failing listing counts as not found. The listing is the record of the
// key's user: `userId` receives its id (kept when the listing fails), since
// the panel lists only the configurations that name their user.
json webServerConfig(const Panel& panel, const json& dest, json* userId) {
  json answer;
  if (get(panel, "user.getBackups", json::object(), &answer))
    return json();
  if (!member(answer, "id").is_null())
    *userId = member(answer, "id");
  const std::string destinationId = str(member(dest, "destinationId"));
  for (const auto& config : list(member(answer, "backups")))
    if (str(member(config, "databaseType")) == "web-server" && str(member(config, "destinationId")) == destinationId)
      return config;
  return json();
}

}  // namespace

Err cmdBackup(const Panel& panel, const Options& f, Report& out) {
  auto [dest, err] = pickDest(panel, f.text("dest"));
  if (err)
    return err;
  json userId;
  json config = webServerConfig(panel, dest, &userId);
  if (config.is_null()) {
    json body = {{"schedule", "0 0 * * *"},
                 {"enabled", false},
                 {"prefix", "dokploy-web-server"},
                 {"destinationId", member(dest, "destinationId")},
                 {"keepLatestCount", f.number("keep", 5)},
                 {"database", "dokploy"},
                 {"databaseType", "web-server"}};
    // Without its user the panel stores a configuration that no listing
    // shows, and every later run would add another.
    if (!userId.is_null())
      body["userId"] = userId;
    if (Err failed = post(panel, "backup.create", body))
      return failed;
    if (dryRun())  // the plan goes on with the configuration it would make
      config = {{"backupId", "(new backup)"}, {"prefix", "dokploy-web-server"}};
    else
      config = webServerConfig(panel, dest, &userId);
    if (config.is_null())
      return Err("created backup config but cannot find it");
  }
  const Instant start = now();
  if (Err failed = post(panel, "backup.manualBackupWebServer", {{"backupId", member(config, "backupId")}}))
    return withoutSecrets(failed, dest);
  out.done("web-server backup triggered to " + str(member(dest, "name")));
  return afterBackup(panel, dest, filePrefixesOf(config), start, f, out);
}

}  // namespace vantorel
