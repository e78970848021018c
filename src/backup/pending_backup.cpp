#include "main/commands.h"

// Placeholders until these commands are built.

Err cmdBackup(const Panel&, const F&) {
  return Err("command not built yet");
}

Err cmdDBBackup(const Panel&, const Words&, const F&) {
  return Err("command not built yet");
}

