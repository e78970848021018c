#include "main/commands.h"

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

