/*
 * Answers four commands with the same fixed error; their parameters stay unnamed because nothing
 * reads them.
 */
#include "main/commands.h"

// Placeholders until these commands are built.

Err cmdUsers(const Panel&) {
  return Err("command not built yet");
}

Err cmdMember(const Panel&, const Words&, const F&) {
  return Err("command not built yet");
}

Err cmdAPIKey(const Panel&, const Words&, const F&) {
  return Err("command not built yet");
}

Err cmdOrgs(const Panel&) {
  return Err("command not built yet");
}

