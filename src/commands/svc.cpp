// svc start|stop|deploy|redeploy NAME PROJ/SVC: one action on a service,
// and the deployment it starts waited for.
#include "commands/commands.h"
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
Result<ActionPlan> plan(const std::string& action, const svc& service) {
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

}  // namespace

Err cmdSvc(const Panel& panel, const std::string& action, const F& f, const std::string& ref, Report& out) {
  auto [service, err] = resolve(panel, ref, f.s("env"));
  if (err)
    return err;
  auto [how, refused] = plan(action, service);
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
  if (wait && how.waitable)
    if (Err e = waitDeploy(panel, previous, std::chrono::seconds(f.n("timeout", 600)), service))
      return e;
  out.done(action + " " + service.Project + "/" + service.Name + " ok");
  return Err();
}

}  // namespace vantorel
