#include "core/readers.h"
#include "main/commands.h"
#include "net/domains.h"

// Placeholders until these commands are built.

Err cmdDeploy(const Panel&, const F&) {
  return Err("command not built yet");
}

