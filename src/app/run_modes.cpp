/*
 * Passes true or false to both switches, so they are set even when nothing is asked for.
 */
#include "app/run_modes.h"

#include "util/dry_run.h"
#include "util/env.h"
#include "util/trace.h"

namespace vantorel {

void applyRunModes(const F& f) {
  setDryRun(f.has("dry-run"));
  const std::string debug = envText("VANTOREL_DEBUG");
  setTracing(f.has("debug") || (!debug.empty() && debug != "0"));
}

}  // namespace vantorel
