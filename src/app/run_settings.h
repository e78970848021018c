#pragma once

#include "commands/command_line.h"
#include "commands/once_run.h"

namespace vantorel {

// The settings of options `f`, each number as its entry in the table of
// global options reads it; stops the process on a value that does not fit
// its rule, as the check of the command line words it.
RunSettings readSettings(const Options& f);

// Switch on `settings` in the layers below, before any request.
void applySettings(const RunSettings& settings);

}  // namespace vantorel
