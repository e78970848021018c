#pragma once

#include <cstdint>

#include "commands/command_line.h"

namespace vantorel {

// What the options and the environment ask of the whole run, read once
// before the first request.
struct RunSettings {
  bool json = false;         // --json
  bool dryRun = false;       // --dry-run
  bool tracing = false;      // --debug, or VANTOREL_DEBUG set to anything but "" and "0"
  int64_t watchSeconds = 0;  // --watch: run again after this long; 0 runs once
  int parallel = 0;          // --parallel, else VANTOREL_PARALLEL, else 32
  long requestTimeout = 0;   // --http-timeout in seconds; 0 keeps the default
  long connectTimeout = 0;   // --connect-timeout in seconds; 0 keeps the default
};

// The settings of options `f`; stops the process on a value that does not
// fit (a --watch below one second, a --parallel that is not a whole number
// of at least 1, ...).
RunSettings readSettings(const Options& f);

// Switch on `settings` in the layers below, before any request.
void applySettings(const RunSettings& settings);

}  // namespace vantorel
