#pragma once

#include <string>
#include <vector>

#include "app/options.h"

namespace vantorel {

// Run the command of `line` once.
void run(const CommandLine& line);

// The process entry: parse `args`, run (or repeat under --watch), flush and
// return the exit status.
int entry(const std::vector<std::string>& args);

}  // namespace vantorel
