/*
 * Lists a service's deployments and polls the panel until a new one has ended. A caller takes
 * `latestDeployID` before it starts a deployment and hands that id to `waitDeploy`, which treats a
 * different id at the head of the list as the new deployment. Both rely on `deployments` sorting
 * newest first, and `endOf` decides from the status whether the wait is over.
 */
#include "panel/deployments.h"

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "panel/api_client.h"
#include "util/dry_run.h"
#include "util/readers.h"
#include "util/terminal_note.h"

namespace vantorel {

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

// The longest wait the clock arithmetic is trusted with; a larger --timeout
// means "as long as it takes" anyway.
constexpr std::chrono::hours kLongestWait(24 * 365 * 100);

std::string elapsedText(Clock::time_point since) {
  // The cast drops fractions, so 4.9 seconds show as "4s".
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count();
  return std::to_string(secs) + "s";
}

// Sleep `interval`, refreshing the terminal note about once a second.
void pause(std::chrono::milliseconds interval, TerminalNote& note, const std::string& what, Clock::time_point since) {
  auto end = Clock::now() + interval;
  for (;;) {
    note.show(what + " " + elapsedText(since));
    auto now = Clock::now();
    if (now >= end)
      return;
    // Sleeps at most a second at a time so that the note keeps counting: an interval of 2.5 s
    // becomes sleeps of about 1, 1 and 0.5 s.
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::seconds(1)));
  }
}

}  // namespace

Result<std::vector<json>> deployments(const Panel& panel, const svc& service) {
  std::string proc, key;
  if (service.Kind == "compose") {
    proc = "deployment.allByCompose";
    key = "composeId";
  } else if (service.Kind == "application") {
    proc = "deployment.all";
    key = "applicationId";
  } else {
    return {{}, Err("deployments only exist for application/compose")};
  }
  json answer;
  if (Err err = get(panel, proc, json{{key, service.ID}}, &answer))
    return {{}, err};
  std::vector<json> found = list(answer);
  // Callers take `front()` as the newest deployment, so this order must hold.
  newestFirst(found, "createdAt");
  return {found, Err()};
}

std::string latestDeployID(const Panel& panel, const svc& service) {
  auto [found, err] = deployments(panel, service);
  if (err || found.empty())
    return "";
  return str(member(found.front(), "deploymentId"));
}

Err waitDeploy(const Panel& panel, const std::string& previousID, std::chrono::seconds timeout, const svc& service,
               std::chrono::milliseconds pollInterval) {
  // Nothing was started in a dry run: say what would be waited for instead.
  if (dryRun()) {
    wouldDo("wait for the new deployment of " + service.Project + "/" + service.Name);
    return Err();
  }
  auto start = Clock::now();
  auto deadline = deadlineAfter(timeout);
  TerminalNote note(STDERR_FILENO);
  std::string what = "waiting for the deployment of " + service.Project + "/" + service.Name;
  for (;;) {
    // Checked only before a pause: a poll begun in time is still completed, and a timeout of 0
    // fails without polling.
    if (Clock::now() >= deadline)
      return Err("timed out waiting for deployment");
    pause(pollInterval, note, what, start);
    auto [found, err] = deployments(panel, service);
    if (err || found.empty())
      continue;  // not listed yet, or a passing failure: keep polling
    std::string id = str(member(found.front(), "deploymentId"));
    // The old deployment still heads the list, so its status says nothing about the new one.
    if (id == previousID)
      continue;
    // Tests whether there is an ending at all, not whether it is an error: a success is an `Err()`
    // inside the optional and also ends the wait.
    if (std::optional<Err> end = endOf(found.front()))
      return *end;
    std::string status = str(member(found.front(), "status"));
    if (!status.empty())
      what = "waiting for the deployment of " + service.Project + "/" + service.Name + " (" + status + ")";
  }
}

Clock::time_point deadlineAfter(std::chrono::seconds timeout) {
  // Clamping comes before the addition, since converting a huge number of seconds to the clock's
  // finer unit could overflow. A negative timeout becomes 0.
  return Clock::now() + std::clamp<std::chrono::seconds>(timeout, std::chrono::seconds(0), kLongestWait);
}

const json* deploymentIn(const std::vector<json>& listed, const std::string& id) {
  // The pointer refers into `listed` and is valid only while that vector lives unchanged.
  for (const json& d : listed)
    if (str(member(d, "deploymentId")) == id)
      return &d;
  return nullptr;
}

Err deploymentFailed(const std::string& id) {
  return Err::deploymentFailed("deployment failed (id " + id + ")", id);
}

std::optional<Err> endOf(const json& deployment) {
  const std::string status = str(member(deployment, "status"));
  if (status == "done")
    return Err();
  if (status == "error")
    return deploymentFailed(str(member(deployment, "deploymentId")));
  // Any other status, even a missing one, counts as not yet ended.
  return std::nullopt;
}

}  // namespace vantorel
