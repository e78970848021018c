/*
 * Narrows a reference to an application or compose service, then lists, starts and judges that
 * service's volume backups through panel calls. The service found first supplies the id and kind
 * that the listing sends. Starting a backup and judging its run are separate calls, so a caller
 * that needs the outcome makes the second after the first.
 */
#include "commands/volume_backups.h"

#include "commands/backup_steps.h"
#include "panel/api_client.h"
#include "panel/deployments.h"
#include "panel/version.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

Result<svc> volumedService(const Panel& panel, const std::string& ref, const Options& f,
                           const std::string& supported) {
  auto [service, err] = resolve(panel, ref, f.text("env"));
  if (err)
    return {service, err};
  if (service.Kind != "application" && service.Kind != "compose")
    return {service, Err(ref + " has kind " + quote(service.Kind) + "; " + supported)};
  return {service, Err()};
}

Err unsupportedVolumeBackups(const Panel& panel, const Err& err) {
  if (err.status() != 404)
    return err;
  // The version is read only after a 404; if that read fails too, the caller still gets the first
  // error, not the second.
  auto [version, unread] = panelVersion(panel);
  if (unread)
    return err;
  return err.withText("volume backups are not supported by this panel version (" + str(version) + ")");
}

Result<std::vector<json>> volumeBackupsOf(const Panel& panel, const svc& service) {
  json answer;
  const json input = {{"id", service.ID}, {"volumeBackupType", service.Kind}};
  if (Err err = get(panel, "volumeBackups.list", input, &answer))
    return {{}, unsupportedVolumeBackups(panel, err)};
  return {list(answer), Err()};
}

Err startVolumeBackup(const Panel& panel, const std::string& id) {
  json answer;
  if (Err refused = post(panel, "volumeBackups.runManually", {{"volumeBackupId", id}}, &answer))
    return refused;
  // Only a literal false fails: a null or otherwise shaped answer passes, and the type test keeps
  // `get<bool>` from throwing on it.
  if (answer.is_boolean() && !answer.get<bool>())
    return Err("the panel could not start volume backup " + id);
  return Err();
}

Err volumeBackupVerdict(const Panel& panel, const std::string& id) {
  json answer;
  if (Err err = get(panel, "deployment.allByType", {{"id", id}, {"type", "volumeBackup"}}, &answer))
    return err;
  std::vector<json> runs = list(answer);
  // The verdict looks at the front element alone, so the sort must come first. An empty list
  // counts as no failure.
  newestFirst(runs, "createdAt");
  if (!runs.empty() && str(member(runs.front(), "status")) == "error")
    return deploymentFailed(str(member(runs.front(), "deploymentId")));
  return Err();
}

std::vector<std::string> volumeFilePrefixes(const json& config, const std::string& appName, const std::string& kind,
                                            const std::string& volume) {
  // Works on a copy, so the caller's `config` keeps its own appName. For compose, appName "shop"
  // with serviceName "db" becomes "shop_db"; volume "data" is passed on as "data-".
  json named = config;
  named["appName"] = appName;
  if (kind == "compose" && !str(member(config, "serviceName")).empty())
    named["appName"] = appName + "_" + str(member(config, "serviceName"));
  return filePrefixesOf(named, volume + "-");
}

}  // namespace vantorel
