#include "app/run_settings.h"

#include <algorithm>

#include "app/command_table.h"
#include "app/fan_out.h"
#include "app/line_check.h"
#include "http/client.h"
#include "util/dry_run.h"
#include "util/env.h"
#include "util/err.h"
#include "util/trace.h"

namespace vantorel {

namespace {

const int64_t kDefaultWatchSeconds = 5;

// A whole number of at least 1 from option `name`, `fallback` when the
// option is absent; stops the process when it is given otherwise.
int64_t positiveOption(const Options& f, const std::string& name, int64_t fallback) {
  if (!f.has(name))
    return fallback;
  int64_t value = f.number(name, 0);
  if (value < 1)
    die("--" + name + " needs a whole number of at least 1");
  return value;
}

// --watch in seconds: the default when given without a value, else a
// whole number of at least one second as its rule in the table says.
int64_t watchSeconds(const Options& f) {
  if (!f.has("watch"))
    return 0;
  const std::string value = f.text("watch");
  if (value == "true")
    return kDefaultWatchSeconds;
  if (std::string problem = valueProblem(*findOption(globalOptions(), "watch"), value); !problem.empty())
    die(problem);
  return f.number("watch", kDefaultWatchSeconds);
}

}  // namespace

RunSettings readSettings(const Options& f) {
  RunSettings settings;
  settings.json = f.has("json");
  settings.dryRun = f.has("dry-run");
  const std::string debug = envText("VANTOREL_DEBUG");
  settings.tracing = f.has("debug") || (!debug.empty() && debug != "0");
  settings.requestTimeout = static_cast<long>(std::min<int64_t>(positiveOption(f, "http-timeout", 0), 1 << 30));
  settings.connectTimeout = static_cast<long>(std::min<int64_t>(positiveOption(f, "connect-timeout", 0), 1 << 30));
  const int64_t fromEnv = envNumber("VANTOREL_PARALLEL", kDefaultParallel, 1);
  settings.parallel = static_cast<int>(std::min<int64_t>(positiveOption(f, "parallel", fromEnv), 4096));
  settings.watchSeconds = watchSeconds(f);
  return settings;
}

void applySettings(const RunSettings& settings) {
  setDryRun(settings.dryRun);
  setTracing(settings.tracing);
  setRequestTimeout(settings.requestTimeout);
  setConnectTimeout(settings.connectTimeout);
}

}  // namespace vantorel
