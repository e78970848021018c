#pragma once

#include "commands/command_line.h"

namespace vantorel {

// Switch on what the options and the environment ask of the whole run,
// before any request: a dry run (--dry-run) and request tracing (--debug,
// or VANTOREL_DEBUG set to anything but "" and "0").
void applyRunModes(const F& f);

}  // namespace vantorel
