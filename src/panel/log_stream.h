#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "panel/catalogue.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// The panel's two log streams over WebSocket: a deployment's log file
// ("/listen-deployment", which starts at the first line and then follows the
// file) and a container's output ("/docker-container-logs", docker logs with
// timestamps, following). Both carry the key in the upgrade's x-api-key
// header only, send text in chunks that need not end at a line end, and
// never end by themselves while the log may grow: the reader decides.

// How long a stream may stay silent before it counts as idle.
constexpr std::chrono::milliseconds kLogIdle{1500};
// How long a stream may stay silent before its first message: the panel
// checks the key and starts the reading process first.
constexpr std::chrono::milliseconds kLogFirstIdle{8000};

// The longest line a log stream hands over whole; a longer one comes in
// pieces of this length.
constexpr size_t kLongestLogLine = 1 << 20;

// Cuts a stream of text chunks into lines (without "\n" or a final "\r").
class LineSplitter {
 public:
  explicit LineSplitter(std::function<void(const std::string&)> line) : line_(std::move(line)) {}
  // Take `chunk`; hand over every line it completes.
  void feed(const std::string& chunk);
  // Hand over what is left after the last line end, if anything.
  void finish();

 private:
  std::function<void(const std::string&)> line_;
  std::string pending_;
};

// A line split into its leading timestamp ("2026-01-02T03:04:05.123Z" or
// with an offset) and the rest; `time` is "" when the line has none.
struct LogLine {
  std::string time;
  std::string text;
};
LogLine splitTimestamp(const std::string& line);

// What reading a stream needs besides the panel: where lines go, when
// idleness ends it (absent: never), when to give up even while lines flow
// (asked on a steady tick; absent: never), and a flag that ends it from
// outside.
struct LogReader {
  std::function<void(const std::string&)> line;
  std::function<bool()> idleDone;
  std::function<bool()> giveUp;
  const std::atomic<bool>* stop = nullptr;
};

// Read the log of `deployment` (an object of the deployment listing) of
// `service`. Fails when the panel refuses or drops the stream, closes it
// with an error code, or closes it at once without a word (what it does
// with a key it does not accept).
Err readDeploymentLog(const Panel& panel, const svc& service, const nlohmann::json& deployment,
                      const LogReader& reader);

// One container of a service as the panel lists it.
struct Container {
  std::string ID, Name, State;
};

// The containers of `service`, found as the panel's own page finds them
// (docker.getContainersByAppNameMatch by appName; compose stacks by their
// stack, docker-compose projects by their project label).
Result<std::vector<Container>> containersOf(const Panel& panel, const svc& service);

// The most lines of a container log's tail the panel hands out.
constexpr int64_t kMostLogTail = 10000;

// Which lines of a container log to read.
struct LogQuery {
  int64_t tail = 100;
  std::string since = "all";  // "all" or a duration such as 10m
  std::string search;
};

// Why `query` would be refused by the panel, "" when it is fine.
std::string checkLogQuery(const LogQuery& query);

// Read the output of `container` of `service`, as `readDeploymentLog`.
Err readContainerLog(const Panel& panel, const svc& service, const Container& container, const LogQuery& query,
                     const LogReader& reader);

}  // namespace vantorel
