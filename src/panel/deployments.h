#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/err.h"
#include "panel/registry.h"
#include "panel/catalogue.h"

namespace vantorel {

// The deployments of an application or compose `service`, newest first;
// fails for database kinds with "deployments only exist for application/compose".
Result<std::vector<nlohmann::json>> deployments(const Panel& panel, const svc& service);

// The id of the newest deployment of `service`, "" when there is none or the
// listing failed.
std::string latestDeployID(const Panel& panel, const svc& service);

// Wait until a deployment newer than `previousID` finishes: success on "done",
// "deployment failed (id %s)" on "error", "timed out waiting for deployment"
// after `timeout`. Polls every `pollInterval` (the commands always use 4 s).
Err waitDeploy(const Panel& panel, const std::string& previousID, std::chrono::seconds timeout, const svc& service,
               std::chrono::milliseconds pollInterval = std::chrono::seconds(4));

// The moment `timeout` from now, as waits and follows measure it; a
// timeout too large for the clock (--timeout 9300000000) is held to a
// century, which means "as long as it takes" anyway.
std::chrono::steady_clock::time_point deadlineAfter(std::chrono::seconds timeout);

// The error of deployment `id` that ended in "error": "deployment failed (id
// ID)", of kind `Failure::DeploymentFailed` with the id as its `deploymentID`.
Err deploymentFailed(const std::string& id);

// How `deployment`, a record of a listing, ended: no error when it is
// "done", `deploymentFailed` when it is "error"; nothing while it runs.
std::optional<Err> endOf(const nlohmann::json& deployment);

// The deployment `id` of a listing, or nullptr when it is not listed.
const nlohmann::json* deploymentIn(const std::vector<nlohmann::json>& listed, const std::string& id);

}  // namespace vantorel
