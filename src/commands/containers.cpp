// containers [NAME] [--server ID] [--stats]: docker containers of a panel,
// or the newest resource sample of every catalogue service.
#include "commands/commands.h"
#include "panel/api_client.h"
#include "panel/catalogue.h"
#include "panel/metrics.h"
#include "util/concurrency.h"
#include "util/readers.h"

namespace vantorel {

using nlohmann::json;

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

Err containerStats(const Panel& panel, Report& out) {
  Result<MetricsConn> monitoring = metricsConn(panel);
  if (monitoring.err)
    return monitoring.err;
  Result<std::vector<svc>> listed = services(panel);
  if (listed.err)
    return listed.err;
  const MetricsConn& conn = monitoring.value;
  const std::vector<svc>& catalogue = listed.value;
  // One metrics request a service, several at once; the rows keep the
  // catalogue's order.
  std::vector<std::string> usage(catalogue.size());
  forEachConcurrently(catalogue.size(), panelParallel(),
                      [&](size_t i) { usage[i] = usageOf(panel, conn, catalogue[i]); });
  Table rows = {{"PROJECT", "SERVICE", "USAGE"}};
  for (size_t i = 0; i < catalogue.size(); ++i)
    rows.push_back({catalogue[i].Project, catalogue[i].Name, usage[i]});
  out.table(rows);
  return Err();
}

}  // namespace

Err cmdContainers(const Panel& panel, const Options& f, Report& out) {
  if (f.has("stats"))
    return containerStats(panel, out);
  json answer;
  if (Err e = get(panel, "docker.getContainers", json{{"serverId", f.text("server")}}, &answer))
    return e;
  Table rows = {{"NAME", "IMAGE", "STATE", "STATUS", "ID"}};
  for (const json& container : list(answer))
    rows.push_back({str(member(container, "name")), str(member(container, "image")), str(member(container, "state")),
                    str(member(container, "status")), str(member(container, "containerId"))});
  out.table(rows);
  return Err();
}

}  // namespace vantorel
