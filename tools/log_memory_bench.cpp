// The peak memory of `logs all` when a later panel's log floods while an
// earlier one is still talking: the later panel's output waits for its
// turn, and what may wait is bounded (4 MiB of output), so the peak must not
// grow with the size of the flood.
//
// Usage: vantorel-log-memory-bench [RUNS [MIB]]   (default 5 runs, 64 MiB)
// Prints the peak resident set of each run, then the smallest, the median
// and the largest, in KiB, against the goal.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/catalogue_fixture.h"
#include "support/log_peer.h"

namespace {

using json = nlohmann::json;
using fake::closeWith;
using fake::pause;
using fake::send;

constexpr long kGoalKiB = 32 * 1024;

// One run: the peak resident set of the program in KiB, 0 on failure.
long peakOf(int mebibytes) {
  fake::Panel panelA, panelB;
  fake::LogPeer peerA{panelA, fake::kPanelKey}, peerB{panelB, fake::kPanelKey};
  fake::Sandbox box;
  const json containers =
      json::array({{{"containerId", "abc123"}, {"name", "api-a1.1"}, {"state", "running"}, {"status", "Up"}}});
  for (auto* panel : {&panelA, &panelB}) {
    panel->seedProjects(services_test::catalogue());
    panel->on("docker.getContainersByAppNameMatch", fake::ok(containers));
  }
  box.writePanels({{"a", peerA.url(), fake::kPanelKey}, {"b", peerB.url(), fake::kPanelKey}});
  // a talks for three seconds, never idle for long; b floods meanwhile.
  peerA.on("/docker-container-logs", {send("a1\n"), pause(1000), send("a2\n"), pause(1000), send("a3\n"),
                                      pause(1000), send("a4\n"), closeWith(1000)});
  const std::string line(size_t(1) << 20, 'x');
  fake::Script flood;
  for (int i = 0; i < mebibytes; ++i)
    flood.push_back(send(line.substr(0, line.size() - 1) + "\n"));
  flood.push_back(closeWith(1000));
  peerB.on("/docker-container-logs", flood);
  const fake::RunResult r = box.runWith(
      "/usr/bin/time", {"-f", "%M", "-o", "rss", VANTOREL_BIN, "logs", "all", "shop/api", "--tail", "1000",
                        "--http-timeout", "120"});
  const size_t expected = 4 * 3 + size_t(mebibytes) * line.size();
  if (r.status != 0 || r.out.size() < expected) {
    std::fprintf(stderr, "run failed (status %d, %zu bytes out): %s\n", r.status, r.out.size(), r.err.c_str());
    return 0;
  }
  long kibibytes = 0;
  std::ifstream(box.dir() + "/rss") >> kibibytes;
  return kibibytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (access("/usr/bin/time", X_OK) != 0) {
    std::fprintf(stderr, "needs /usr/bin/time (Debian package time)\n");
    return 2;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int mebibytes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 64;
  std::vector<long> peaks;
  for (int i = 0; i < runs; ++i) {
    const long peak = peakOf(mebibytes);
    if (peak == 0)
      return 1;
    std::printf("run %d: peak %ld KiB\n", i + 1, peak);
    peaks.push_back(peak);
  }
  std::sort(peaks.begin(), peaks.end());
  const long median = peaks[peaks.size() / 2];
  std::printf("logs all, a later panel flooding %d MiB: peak resident %ld / %ld / %ld KiB (min / median / max), "
              "goal at most %ld KiB: %s\n",
              mebibytes, peaks.front(), median, peaks.back(), kGoalKiB, median <= kGoalKiB ? "met" : "NOT met");
  return 0;
}
