#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/report.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// What the options and the environment ask of the whole run: read once by
// the entry before the first request and handed to what runs.
struct RunSettings {
  bool json = false;         // --json
  bool dryRun = false;       // --dry-run
  bool tracing = false;      // --debug, or VANTOREL_DEBUG set to anything but "" and "0"
  int64_t watchSeconds = 0;  // --watch: run again after this long; 0 runs once
  int parallel = 0;          // --parallel, else VANTOREL_PARALLEL, else 32
  long requestTimeout = 0;   // --http-timeout in seconds, else VANTOREL_HTTP_TIMEOUT, else 60
  long connectTimeout = 0;   // --connect-timeout in seconds, else 10
};

// What a command does on one selected panel. It may run on a worker
// thread: it writes only to the report it is handed.
using PanelAction = std::function<Err(const Panel&, Report&)>;

// What the entry hands a command that runs once for its whole command
// line: the line, the run's settings, a report for what it says outside
// the fan-out (the entry takes its records and failure when the command
// returns) and the entry's ways to select and serve panels.
struct OnceRun {
  const CommandLine& line;
  const RunSettings& settings;
  Report& report;
  // The panels that `name` selects, their keys opened; stops the process
  // as the fan-out does.
  std::function<std::vector<Panel>(const std::string& name)> pick;
  // The one panel that `name` selects; stops with `refusal` before any key
  // is opened when it selects several.
  std::function<Panel(const std::string& name, const std::string& refusal)> pickOne;
  // Serve every panel that `name` selects with `action`, at most
  // `settings.parallel` at once, as the fan-out serves every command.
  std::function<void(const std::string& name, const PanelAction& action)> each;
};

}  // namespace vantorel
