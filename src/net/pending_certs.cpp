#include "main/commands.h"

// Placeholders until these commands are built.

Err cmdCert(const Panel&, const Words&, const F&) {
  return Err("command not built yet");
}

Err cmdTraefik(const Panel&, const Words&, const F&) {
  return Err("command not built yet");
}

