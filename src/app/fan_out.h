#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/report.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// What a command runs once for each selected panel.
using Action = std::function<Err(const Panel&, Report&)>;

// The panels that `name` selects: every panel for "" or "all", otherwise the
// first panel named exactly `name`. Stops the process when nothing is
// selected, when the registry cannot be read, and when a selected panel's
// key cannot be opened.
std::vector<Panel> pick(const std::string& name);

// Run `action` once for every panel that `name` selects, in registry order,
// each under its own heading in text mode, reporting a failing panel and
// going on with the next.
void each(const std::string& name, const Action& action);

}  // namespace vantorel
