// update [NAME] [--check]: running and latest version, and the update itself.
#include "commands/commands.h"
#include "panel/api_client.h"
#include "panel/version.h"
#include "util/dry_run.h"
#include "util/readers.h"

namespace vantorel {

using nlohmann::json;

Err cmdUpdate(const Panel& panel, bool checkOnly, Report& out) {
  // A panel that will not tell its version still reports its update data
  // (the version of a failed read is null).
  const json version = panelVersion(panel).value;

  json data;
  if (Err e = post(panel, "settings.getUpdateData", json::object(), &data, Expect::Object))
    return e;
  const json& available = member(data, "updateAvailable");

  std::string action = "none";
  if (available.is_boolean() && available.get<bool>() && !checkOnly) {
    if (Err e = post(panel, "settings.updateServer", json::object()))
      return e;
    action = dryRun() ? "update planned (dry run)" : "update triggered (panel restarts)";
  }
  out.table({{"CURRENT", "LATEST", "AVAILABLE", "ACTION"},
         {str(version), str(member(data, "latestVersion")), str(available), action}});
  return Err();
}

}  // namespace vantorel
