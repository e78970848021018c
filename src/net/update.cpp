// update [NAME] [--check]: running and latest version, and the update itself.
#include "core/api_client.h"
#include "core/output.h"
#include "core/readers.h"
#include "main/commands.h"

Err cmdUpdate(const Panel& panel, bool checkOnly) {
  json version;
  // A panel that will not tell its version still reports its update data.
  if (get(panel, "settings.getDokployVersion", json::object(), &version))
    version = json();

  json data;
  if (Err e = post(panel, "settings.getUpdateData", json::object(), &data, Target::Object))
    return e;
  const json& available = member(data, "updateAvailable");

  std::string action = "none";
  if (available.is_boolean() && available.get<bool>() && !checkOnly) {
    if (Err e = post(panel, "settings.updateServer", json::object()))
      return e;
    action = "update triggered (panel restarts)";
  }
  table({{"CURRENT", "LATEST", "AVAILABLE", "ACTION"},
         {str(version), str(member(data, "latestVersion")), str(available), action}});
  return Err();
}
