// svc start|stop|deploy|redeploy NAME PROJ/SVC: one action on a service,
// and the deployment it starts waited for.
#include <cstdio>
#include <optional>
#include <thread>

#include "commands/commands.h"
#include "commands/log_output.h"
#include "util/dry_run.h"
#include "util/interrupt.h"
#include "util/readers.h"
#include "util/text.h"
#include "panel/api_client.h"
#include "panel/catalogue.h"
#include "panel/deployments.h"

namespace vantorel {

using nlohmann::json;

namespace {

// What an action word does to a service of a given kind.
struct ActionPlan {
  bool titled = false;    // the input carries "title"
  bool waitable = false;  // --wait follows the deployment it starts
};

// The plan for `action` on `service`, or the error that refuses it.
Result<ActionPlan> actionPlan(const std::string& action, const svc& service) {
  bool deployable = !isDB(service.Kind);
  if (action == "start" || action == "stop")
    return {ActionPlan{}, Err()};
  if (action == "deploy")
    return {ActionPlan{deployable, deployable}, Err()};
  if (action == "redeploy") {
    if (!deployable)
      return {ActionPlan{}, Err("redeploy is only for application/compose; use deploy")};
    return {ActionPlan{true, true}, Err()};
  }
  return {ActionPlan{}, Err("action must be start|stop|deploy|redeploy")};
}

// Wait as `waitDeploy` does, showing the new deployment's log meanwhile:
// the first poll that lists a deployment other than `previous` starts its
// log, which is read until the deployment has finished (or the time is up).
// When the log cannot be read, the wait goes on without it. Ctrl-C ends the
// wait and the log, not the deployment.
Err followDeploy(const Panel& panel, const std::string& previous, std::chrono::seconds timeout, const svc& service,
                 Report& out) {
  // Nothing was started in a dry run: say what would be followed instead.
  if (dryRun()) {
    wouldDo("wait for the new deployment of " + service.Project + "/" + service.Name + " and show its log");
    return Err();
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = deadlineAfter(timeout);
  InterruptScope interrupts;
  const Err interruption =
      Err::interrupted("interrupted: the panel's deployment goes on by itself; its log is in the panel");
  json started;
  for (;;) {
    if (Clock::now() >= deadline)
      return Err("timed out waiting for deployment");
    if (!sleepUnlessInterrupted(std::chrono::seconds(4)))
      return interruption;
    auto [found, err] = deployments(panel, service);
    if (!err && !found.empty() && str(member(found.front(), "deploymentId")) != previous) {
      started = found.front();
      break;
    }
  }
  const std::string id = str(member(started, "deploymentId"));
  const auto giveUp = [&] { return interrupted() || Clock::now() >= deadline; };
  Err shown = showDeploymentLog(panel, service, started, out, giveUp);
  if (interrupted())
    return interruption;
  if (Err e = shown) {
    std::fputs(("note: " + visible(panel.Name) + ": log not shown: " + visible(e.text()) + "\n").c_str(), stderr);
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now());
    return waitDeploy(panel, previous, left, service);
  }
  auto [found, err] = deployments(panel, service);
  if (err)
    return err;
  if (const json* deployment = deploymentIn(found, id))
    if (std::optional<Err> end = endOf(*deployment))
      return *end;
  return Err("timed out waiting for deployment");
}

// After a failed wait: where to read the failed deployment's log.
void pointToLog(const Panel& panel, const std::string& ref, const Options& f, const Err& failure) {
  if (failure.kind() != Failure::DeploymentFailed)
    return;
  const std::string& id = failure.deploymentID();
  std::string command = "vantorel deployments " + panel.Name + " " + ref;
  if (f.has("env"))
    command += " --env " + f.text("env");
  std::fputs(("see the log: " + visible(command + " --log " + id) + "\n").c_str(), stderr);
}

}  // namespace

Err cmdSvc(const Panel& panel, const std::string& action, const Options& f, const std::string& ref, Report& out) {
  auto [service, err] = resolve(panel, ref, f.text("env"));
  if (err)
    return err;
  auto [how, refused] = actionPlan(action, service);
  if (refused)
    return refused;

  json input = {{service.Kind + "Id", service.ID}};
  if (how.titled)
    input["title"] = "vantorel " + action;

  bool wait = f.has("wait");
  // The newest deployment before the action tells the new one apart.
  std::string previous;
  if (wait && !isDB(service.Kind))
    previous = latestDeployID(panel, service);

  if (Err e = post(panel, service.Kind + "." + action, input))
    return e;
  if (wait && how.waitable) {
    const std::chrono::seconds timeout(f.number("timeout", 600));
    if (f.has("follow")) {
      if (Err e = followDeploy(panel, previous, timeout, service, out))
        return e;
    } else if (Err e = waitDeploy(panel, previous, timeout, service)) {
      pointToLog(panel, ref, f, e);
      return e;
    }
  }
  out.done(action + " " + service.Project + "/" + service.Name + " ok");
  return Err();
}

}  // namespace vantorel
