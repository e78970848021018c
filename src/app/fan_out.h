#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/once_run.h"
#include "commands/report.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// What a command runs once for each selected panel.
using Action = PanelAction;

// The panels that `name` selects: every panel for "" or "all", otherwise the
// first panel named exactly `name`. Stops the process when nothing is
// selected, when the registry cannot be read, and when a selected panel's
// key cannot be opened.
std::vector<Panel> pick(const std::string& name);

// The one panel that `name` selects, its key opened; stops the process
// with `refusal` when it selects several, before any key is opened, and
// otherwise as `pick` does.
Panel pickOne(const std::string& name, const std::string& refusal);

// The heading printed before the text output of `panel`: its name and its
// address (with any password in it hidden), safe for a terminal.
std::string headingOf(const Panel& panel);

// The text of `err`, an error met on `panel`, with the password of the
// panel's address hidden wherever the error quotes it.
std::string errorText(const Panel& panel, const Err& err);

// How many panels are served at once when nothing says otherwise.
constexpr int kDefaultParallel = 32;

// Run `action` once for every panel that `name` selects, at most `parallel`
// panels at once. The output is that of serving them one after another in
// registry order (each under its own heading in text mode, a failing
// panel's error after its output), and streams: a panel's output is printed
// as soon as it and every panel before it are done, the oldest running
// panel's output as it comes. Every stop (`die`) that the selection can
// cause happens before any panel is asked anything; one raised inside an
// action prints what the serial run would have printed up to it.
void each(const std::string& name, const Action& action, int parallel);

}  // namespace vantorel
