#pragma once

#include <string>
#include <vector>

#include "commands/command_line.h"

namespace vantorel {

// Whether `name` is a boolean option, one that never takes the next
// argument as its value: a flag of any command in the table, or a global one.
bool isBoolFlag(const std::string& name);

// Split `args` (without the program path) into positional words and options.
CommandLine parse(const std::vector<std::string>& args);

}  // namespace vantorel
