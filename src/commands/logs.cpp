// logs NAME PROJ/SVC: the output of a service's containers.
#include "commands/commands.h"

namespace vantorel {

// The query is checked before the service is resolved, so a bad option is reported first. A
// success holds at least one container; a failure returns empty targets beside the error.
Result<LogTargets> logTargets(const Panel& panel, const std::string& ref, const Options& f) {
  LogTargets targets;
  targets.query.tail = f.number("tail", 100);
  targets.query.since = f.text("since").empty() ? "all" : f.text("since");
  targets.query.search = f.text("search");
  const std::string bad = checkLogQuery(targets.query);
  if (!bad.empty())
    return {{}, Err(bad)};
  auto resolved = resolve(panel, ref, f.text("env"));
  if (resolved.err)
    return {{}, resolved.err};
  targets.service = std::move(resolved.value);
  auto listed = containersOf(panel, targets.service);
  if (listed.err)
    return {{}, listed.err};
  targets.containers = std::move(listed.value);
  if (targets.containers.empty())
    return {{}, Err("no containers of " + targets.service.Project + "/" + targets.service.Name + " on this panel")};
  return {std::move(targets), Err()};
}

// With containers a and b, index 1 gives "b | "; a lone container gets no prefix. The index is not
// checked, so it must be below the container count.
std::string containerPrefix(const LogTargets& targets, size_t i) {
  return targets.containers.size() > 1 ? targets.containers[i].Name + " | " : "";
}

Err readLogsOf(const Panel& panel, const LogTargets& targets, size_t i, Follow follow, std::atomic<bool>& stop,
               const std::function<void(const std::string&)>& line) {
  const int64_t tail = targets.query.tail;
  int64_t seen = 0;
  LogReader reader;
  reader.line = [&](const std::string& text) {
    // Lines that came in one message with the last of the tail are past it.
    if (follow == Follow::No && tail > 0 && seen >= tail)
      return;
    line(text);
    if (follow == Follow::No && tail > 0 && ++seen == tail)
      stop.store(true);
  };
  if (follow == Follow::No)
    reader.idleDone = [] { return true; };
  // The flag belongs to the caller and is not reset here, so readers sharing it would stop
  // together.
  reader.stop = &stop;
  return readContainerLog(panel, targets.service, targets.containers[i], targets.query, reader);
}

}  // namespace vantorel
