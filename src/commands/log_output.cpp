#include "commands/log_output.h"

#include "panel/deployments.h"
#include "panel/log_stream.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

bool finished(const json& deployment) {
  const std::string status = str(member(deployment, "status"));
  return status == "done" || status == "error";
}

// Whether deployment `id` of `found` has finished; false when it is not
// listed.
bool finishedIn(const std::vector<json>& found, const std::string& id) {
  const json* deployment = deploymentIn(found, id);
  return deployment && finished(*deployment);
}

}  // namespace

void showLogLine(Report& out, const std::string& panel, const std::string& prefix, const std::string& line) {
  if (!out.json()) {
    out.print(visible(prefix) + visible(line) + "\n");
    return;
  }
  const LogLine split = splitTimestamp(line);
  Record rec = {{"panel", panel}, {"line", split.text}};
  if (!split.time.empty())
    rec["time"] = split.time;
  out.record(rec);
}

Err showDeploymentLog(const Panel& panel, const svc& service, const json& deployment, Report& out,
                      const std::function<bool()>& giveUp) {
  const std::string id = str(member(deployment, "deploymentId"));
  bool over = finished(deployment);
  LogReader reader;
  reader.line = [&](const std::string& line) { showLogLine(out, panel.Name, "", line); };
  // Idle and finished: the log is complete. Idle and still running: ask.
  reader.idleDone = [&] {
    if (over)
      return true;
    if (giveUp && giveUp())
      return true;
    auto [now, err] = deployments(panel, service);
    if (!err)
      over = finishedIn(now, id);
    return over;
  };
  // The time limit holds while the log flows too.
  if (giveUp)
    reader.giveUp = [&] { return !over && giveUp(); };
  return readDeploymentLog(panel, service, deployment, reader);
}

}  // namespace vantorel
