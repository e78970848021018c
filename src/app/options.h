#pragma once

#include <string>
#include <vector>

#include "commands/command_line.h"

namespace vantorel {

// Whether `name` is one of the boolean options that never take the next
// argument as their value.
bool isBoolFlag(const std::string& name);

// Split `args` (without the program path) into positional words and options.
CommandLine parse(const std::vector<std::string>& args);

}  // namespace vantorel
