#pragma once

#include <string>
#include <vector>

#include "core/options.h"

extern const char* const kUsage;
extern const char* const kVersionLine;

// Run the command of `line` once.
void run(const CommandLine& line);

// The process entry: parse `args`, run (or repeat under --watch), flush and
// return the exit status.
int entry(const std::vector<std::string>& args);
