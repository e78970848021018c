#pragma once

#include <string>
#include <vector>

#include "app/options.h"
#include "app/run_settings.h"

namespace vantorel {

// The process entry: parse `args`, check the command line against the
// command table, then show help or run (repeated under --watch), flush and
// return the exit status.
int entry(const std::vector<std::string>& args);

}  // namespace vantorel
