#pragma once

#include <string>

#include "commands/command_line.h"

namespace vantorel {

// What command `line` would change, worded for a question ("start the
// update", "stop shop/api"); "" when it only reads.
std::string changeOf(const CommandLine& line);

// Before command `line` changes every panel that `name` selects: when
// `name` selects more than one panel (omitted or "all"), standard input and
// standard output are both terminals, and neither --yes nor --dry-run was
// given, ask once on standard error ("CHANGE on N panels: A, B, C? [y/N] ")
// and read a line from standard input. Anything but "y" or "yes" stops the
// process (exit status 1) before any panel is asked. Without a terminal
// nothing is asked, as scripts expect.
void confirmPanels(const CommandLine& line, const std::string& name);

}  // namespace vantorel
