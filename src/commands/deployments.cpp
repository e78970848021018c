// deployments NAME PROJ/SVC: the newest deployments of a service, or with
// --log [ID] the log of one of them.
#include "commands/commands.h"
#include "commands/log_output.h"
#include "panel/catalogue.h"
#include "panel/deployments.h"
#include "util/readers.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The deployment `id` of `found` ("" for the newest), null when absent.
const json* find(const std::vector<json>& found, const std::string& id) {
  if (id.empty())
    return found.empty() ? nullptr : &found.front();
  return deploymentIn(found, id);
}

}  // namespace

Err cmdDeployments(const Panel& panel, const std::string& ref, const Options& f, Report& out) {
  auto [service, err] = resolve(panel, ref, f.text("env"));
  if (err)
    return err;
  auto [found, listErr] = deployments(panel, service);
  if (listErr)
    return listErr;
  if (f.has("log")) {
    // --log alone stands for the newest deployment.
    const std::string id = f.text("log") == "true" ? "" : f.text("log");
    const json* deployment = find(found, id);
    if (!deployment)
      return Err(id.empty() ? "no deployments of " + service.Project + "/" + service.Name
                            : "no deployment " + id + " of " + service.Project + "/" + service.Name);
    return showDeploymentLog(panel, service, *deployment, out, nullptr);
  }
  int64_t limit = f.number("limit", 10);
  Table rows = {{"ID", "STATUS", "TITLE", "CREATED"}};
  for (size_t i = 0; i < found.size() && static_cast<int64_t>(i) < limit; ++i) {
    const json& d = found[i];
    rows.push_back({str(member(d, "deploymentId")), str(member(d, "status")), str(member(d, "title")),
                    str(member(d, "createdAt"))});
  }
  out.table(rows);
  return Err();
}

}  // namespace vantorel
