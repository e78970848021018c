// monitor [NAME]: health, response time and the newest host sample.
#include <chrono>

#include "commands/commands.h"
#include "panel/api_client.h"
#include "panel/metrics.h"
#include "panel/version.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The sample members shown, in column order.
const char* const kSampleColumns[] = {"cpu",      "memUsed",   "memUsedGB",  "memTotal", "diskUsed",
                                      "totalDisk", "networkIn", "networkOut", "uptime"};

}  // namespace

// A panel that fails to answer is a finding here, not a failure: it becomes a DOWN row and the
// command still succeeds.
Err cmdMonitor(const Panel& panel, Report& out) {
  auto start = std::chrono::steady_clock::now();
  auto [version, e] = panelVersion(panel);
  if (e) {
    out.table({{"HEALTH"}, {"DOWN: " + e.text()}});
    return Err();
  }
  auto [sample, metricsErr] = lastMetric(panel);
  // The time spans both calls, version and sample, so 40 ms and 60 ms show as 100ms. It is taken
  // before the sample's error is looked at.
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // Current panels report "v0.30.2", older ones "0.20.1".
  std::string shown = textOf(version);
  // Only position 0 is tested, so "0.20.1" becomes "v0.20.1" and "v0.30.2" stays as it is.
  if (shown.rfind('v', 0) != 0)
    shown = "v" + shown;
  std::string health = "up " + shown + " " + std::to_string(elapsed.count()) + "ms";

  if (metricsErr) {
    out.table({{"HEALTH", "METRICS"}, {health, metricsErr.text()}});
    return Err();
  }
  std::vector<std::string> header = {"HEALTH"}, row = {health};
  for (const char* name : kSampleColumns) {
    // A member the sample lacks loses its column; heading and value are pushed together, so the
    // two rows stay the same length.
    if (!sample.contains(name))
      continue;
    header.push_back(upper(name));
    row.push_back(str(sample[name]));
  }
  out.table({header, row});
  return Err();
}

}  // namespace vantorel
