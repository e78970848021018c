// deployments NAME PROJ/SVC: the newest deployments of a service.
#include "commands/commands.h"
#include "panel/catalogue.h"
#include "panel/deployments.h"
#include "util/readers.h"

namespace vantorel {

using nlohmann::json;

Err cmdDeployments(const Panel& panel, const std::string& ref, const F& f, Report& out) {
  auto [service, err] = resolve(panel, ref, f.s("env"));
  if (err)
    return err;
  auto [found, listErr] = deployments(panel, service);
  if (listErr)
    return listErr;
  int64_t limit = f.n("limit", 10);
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
