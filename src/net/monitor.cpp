// monitor [NAME]: health, response time and the newest host sample.
#include <chrono>

#include "core/api_client.h"
#include "core/output.h"
#include "core/readers.h"
#include "core/text.h"
#include "main/commands.h"
#include "net/metrics.h"

namespace {

// The sample members shown, in column order.
const char* const kSampleColumns[] = {"cpu",      "memUsed",   "memUsedGB",  "memTotal", "diskUsed",
                                      "totalDisk", "networkIn", "networkOut", "uptime"};

// The cast to unsigned char is needed because toupper is undefined for a negative char.
std::string upper(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// A panel that is down is a result to show, so it becomes a table and not a returned error.
// Missing metrics likewise cost only their own columns.
Err cmdMonitor(const Panel& panel) {
  auto start = std::chrono::steady_clock::now();
  json version;
  if (Err e = get(panel, "settings.getDokployVersion", json::object(), &version)) {
    table({{"HEALTH"}, {"DOWN: " + e.text()}});
    return Err();
  }
  auto [sample, metricsErr] = lastMetric(panel);
  // The time covers both requests, version and metrics, and not a single round trip.
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // Current panels report "v0.30.2", older ones "0.20.1".
  std::string shown = textOf(version);
  // Searching from position 0 tests the first character alone: "0.20.1" becomes "v0.20.1", and
  // "v0.30.2" stays as it is.
  if (shown.rfind('v', 0) != 0)
    shown = "v" + shown;
  std::string health = "up " + shown + " " + std::to_string(elapsed.count()) + "ms";

  if (metricsErr) {
    table({{"HEALTH", "METRICS"}, {health, metricsErr.text()}});
    return Err();
  }
  std::vector<std::string> header = {"HEALTH"}, row = {health};
  for (const char* name : kSampleColumns) {
    // Header and cell are added or skipped together, so the two rows stay aligned when a sample
    // lacks a member.
    if (!sample.contains(name))
      continue;
    header.push_back(upper(name));
    row.push_back(str(sample[name]));
  }
  table({header, row});
  return Err();
}
