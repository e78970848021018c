// logs NAME PROJ/SVC: the output of a service's containers.
#include <mutex>
#include <thread>

#include "commands/commands.h"
#include "commands/log_output.h"
#include "panel/catalogue.h"
#include "panel/log_stream.h"

namespace vantorel {

std::atomic<bool>& logsInterrupted() {
  static std::atomic<bool> flag{false};
  return flag;
}

Err cmdLogs(const Panel& panel, const std::string& ref, const Options& f, Report& out, const std::string& prefix) {
  LogQuery query;
  query.tail = f.number("tail", 100);
  query.since = f.text("since").empty() ? "all" : f.text("since");
  query.search = f.text("search");
  const std::string bad = checkLogQuery(query);
  if (!bad.empty())
    return Err(bad);
  // Named results, not structured bindings: the lambdas below use both, and
  // clang 14 does not let a lambda capture a structured binding.
  auto resolved = resolve(panel, ref, f.text("env"));
  if (resolved.err)
    return resolved.err;
  const svc& service = resolved.value;
  auto listed = containersOf(panel, service);
  if (listed.err)
    return listed.err;
  const std::vector<Container>& containers = listed.value;
  if (containers.empty())
    return Err("no containers of " + service.Project + "/" + service.Name + " on this panel");

  const bool follow = f.has("follow");
  const bool several = containers.size() > 1;
  std::mutex lines;
  auto readOne = [&](const Container& container) {
    const std::string shown = prefix + (several ? container.Name + " | " : "");
    LogReader reader;
    reader.line = [&](const std::string& line) {
      std::lock_guard<std::mutex> hold(lines);
      showLogLine(out, panel.Name, shown, line);
    };
    if (!follow)
      reader.idleDone = [] { return true; };
    reader.stop = &logsInterrupted();
    return readContainerLog(panel, service, container, query, reader);
  };
  if (!follow || !several) {
    for (const Container& container : containers)
      if (Err e = readOne(container))
        return e;
    return Err();
  }
  // Following several containers: each on its own thread, lines as they come.
  std::vector<Err> errors(containers.size());
  std::vector<std::thread> readers;
  for (size_t i = 0; i < containers.size(); ++i)
    readers.emplace_back([&, i] { errors[i] = readOne(containers[i]); });
  for (auto& t : readers)
    t.join();
  for (const Err& e : errors)
    if (e)
      return e;
  return Err();
}

}  // namespace vantorel
