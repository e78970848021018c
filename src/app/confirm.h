#pragma once

#include "app/command_table.h"
#include "commands/command_line.h"

namespace vantorel {

// Before command line `line` of `command` changes every panel that its NAME
// selects: when NAME selects more than one panel (omitted or "all"),
// standard input and standard output are both terminals, and neither --yes
// nor --dry-run was given, ask once on standard error ("CHANGE on N panels:
// A, B, C? [y/N] ", the change as the table words it) and read a line from
// standard input. Anything but "y" or "yes" stops the process (exit status
// 1) before any panel is asked. Without a terminal nothing is asked, as
// scripts expect. The entry asks once, also under --watch.
void confirmPanels(const Command& command, const CommandLine& line);

}  // namespace vantorel
