/*
 * Answers each of these commands and helpers with a fixed result, whatever the arguments, and
 * sends nothing to a panel.
 */
#include "main/commands.h"
#include "services/deployments.h"
#include "services/env.h"

// Placeholders until these commands are built.

Err cmdDeployments(const Panel&, const std::string&, const F&) {
  return Err("command not built yet");
}

Err cmdSvc(const Panel&, const std::string&, const F&, const std::string&) {
  return Err("command not built yet");
}

Err cmdEnv(const Panel&, const std::string&, const F&, const Words&) {
  return Err("command not built yet");
}

// The list is empty here too, so a caller has to check the error to tell this from a service
// without deployments.
std::pair<std::vector<json>, Err> deployments(const Panel&, const svc&) {
  return {{}, Err("command not built yet")};
}

std::string latestDeployID(const Panel&, const svc&) {
  return "";
}

// Fails at once; neither duration is waited out.
Err waitDeploy(const Panel&, const std::string&, std::chrono::seconds, const svc&, std::chrono::milliseconds) {
  return Err("command not built yet");
}

Err saveEnv(const Panel&, const json&, const std::string&, const svc&) {
  return Err("command not built yet");
}
