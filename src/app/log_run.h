#pragma once

#include "commands/command_line.h"

namespace vantorel {

// logs NAME PROJ/SVC --follow: every selected panel's stream read at once
// until SIGINT (Ctrl-C) ends them all cleanly. One panel prints under its
// heading; several prefix each line with "PANEL | " and interleave as lines
// arrive. A failing panel's error is printed (or recorded) as by the fan-out.
void followLogs(const CommandLine& line);

}  // namespace vantorel
