/*
 * Gives five panel commands a body that ignores its arguments, sends no request and returns one
 * fixed error, so a caller sees failure.
 */
#include "main/commands.h"

// Placeholders until these commands are built.

Err cmdServers(const Panel&, const F&) {
  return Err("command not built yet");
}

Err cmdContainers(const Panel&, const F&) {
  return Err("command not built yet");
}

Err cmdMonitor(const Panel&) {
  return Err("command not built yet");
}

Err cmdUpdate(const Panel&, bool) {
  return Err("command not built yet");
}

Err cmdAlert(const Panel&, const F&) {
  return Err("command not built yet");
}

