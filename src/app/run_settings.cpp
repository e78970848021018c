#include "app/run_settings.h"

#include "app/command_table.h"
#include "http/client.h"
#include "util/dry_run.h"
#include "util/env.h"
#include "util/err.h"
#include "util/trace.h"

namespace vantorel {

namespace {

// Global number option `name` of `f` as its entry in the table reads it;
// stops the process on a value that does not fit its rule (a line of an
// unknown command word was not checked).
int64_t setting(const Options& f, const char* name) {
  const OptionDoc& option = *findOption(globalOptions(), name);
  if (f.has(name))
    if (std::string problem = valueProblem(option, f.text(name)); !problem.empty())
      die(problem);
  return numberOf(f, option);
}

}  // namespace

RunSettings readSettings(const Options& f) {
  RunSettings settings;
  settings.json = f.has("json");
  settings.dryRun = f.has("dry-run");
  const std::string debug = envText("VANTOREL_DEBUG");
  settings.tracing = f.has("debug") || (!debug.empty() && debug != "0");
  settings.requestTimeout = static_cast<long>(setting(f, "http-timeout"));
  settings.connectTimeout = static_cast<long>(setting(f, "connect-timeout"));
  settings.parallel = static_cast<int>(setting(f, "parallel"));
  settings.watchSeconds = f.has("watch") ? setting(f, "watch") : 0;
  return settings;
}

void applySettings(const RunSettings& settings) {
  setDryRun(settings.dryRun);
  setTracing(settings.tracing);
  setRequestTimeout(settings.requestTimeout);
  setConnectTimeout(settings.connectTimeout);
}

}  // namespace vantorel
