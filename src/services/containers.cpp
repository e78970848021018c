// containers [NAME] [--server ID] [--stats]: docker containers of a panel,
// or the newest resource sample of every catalogue service.
#include "core/api_client.h"
#include "core/output.h"
#include "core/readers.h"
#include "main/commands.h"
#include "net/metrics.h"
#include "services/catalogue.h"

namespace {

// The USAGE cell of one service: its newest sample, or "n/a" when the panel
// would not give one. The panel appends "/metrics/containers" to the base
// address itself, and refuses an empty app name.
std::string usageOf(const Panel& panel, const MetricsConn& conn, const svc& service) {
  auto [appName, nameErr] = appNameOf(panel, service);
  if (nameErr)
    return "n/a";
  json input = {{"url", conn.base}, {"token", conn.token}, {"appName", appName}, {"dataPoints", "1"}};
  json answer;
  if (get(panel, "user.getContainerMetrics", input, &answer))
    return "n/a";
  if (answer.is_array() && !answer.empty())
    return compact(answer.back());
  return compact(answer);
}

Err containerStats(const Panel& panel) {
  auto [conn, connErr] = metricsConn(panel);
  if (connErr)
    return connErr;
  auto [catalogue, err] = services(panel);
  if (err)
    return err;
  Table rows = {{"PROJECT", "SERVICE", "USAGE"}};
  for (const svc& service : catalogue)
    rows.push_back({service.Project, service.Name, usageOf(panel, conn, service)});
  table(rows);
  return Err();
}

}  // namespace

Err cmdContainers(const Panel& panel, const F& f) {
  if (f.has("stats"))
    return containerStats(panel);
  json answer;
  if (Err e = get(panel, "docker.getContainers", json{{"serverId", f.s("server")}}, &answer))
    return e;
  Table rows = {{"NAME", "IMAGE", "STATE", "STATUS", "ID"}};
  for (const json& container : list(answer))
    rows.push_back({str(member(container, "name")), str(member(container, "image")), str(member(container, "state")),
                    str(member(container, "status")), str(member(container, "containerId"))});
  table(rows);
  return Err();
}
