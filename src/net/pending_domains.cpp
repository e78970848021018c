#include "core/readers.h"
#include "main/commands.h"
#include "net/domains.h"

// Placeholders until these commands are built.

Err cmdDeploy(const Panel&, const F&) {
  return Err("command not built yet");
}

Err cmdDomains(const Panel&) {
  return Err("command not built yet");
}

Err cmdDomain(const Panel&, const Words&, const F&) {
  return Err("command not built yet");
}

std::vector<json> domainsOf(const Panel&, const svc& service) {
  return list(member(service.Raw, "domains"));
}
