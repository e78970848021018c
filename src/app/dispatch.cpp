#include "app/dispatch.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string_view>

#include "app/command_table.h"
#include "app/completion.h"
#include "app/confirm.h"
#include "app/fan_out.h"
#include "app/help.h"
#include "app/line_check.h"
#include "app/output.h"
#include "app/usage.h"
#include "http/curl_handle.h"
#include "util/env.h"
#include "util/err.h"
#include "util/interrupt.h"
#include "util/text.h"

namespace vantorel {

namespace {

// Colour only where a person reads it: a terminal, not JSON, and neither
// NO_COLOR (any non-empty value) nor a terminal that cannot show colour.
bool wantsColour(bool jsonOut) {
  return !jsonOut && isatty(STDOUT_FILENO) && envText("NO_COLOR").empty() && envText("TERM") != "dumb";
}

void sleepSeconds(int64_t seconds) {
  while (seconds > 0) {
    unsigned chunk = seconds > 1000000 ? 1000000u : static_cast<unsigned>(seconds);
    sleep(chunk);
    seconds -= chunk;
  }
}

// The command line `given` as it runs, checked against the table of
// `command`: a misuse stops here, before the registry is read and before
// any question or request; a read-only line gets its hints on standard
// error.
CommandLine checked(const CommandLine& given, const Command& command) {
  CommandLine line = completed(given, command);
  const LineCheck check = checkLine(line, command);
  if (!check.stop.empty())
    die(check.stop);
  std::fputs(check.hints.c_str(), stderr);
  return line;
}

// What runs `command` once: its table entry's runner, or for a command
// whose runner reads the table itself (completion), that runner, which
// stands above the table.
std::function<void(const OnceRun&)> ownRunner(const Command& command) {
  if (std::string_view(command.word) == "completion")
    return runCompletion;
  return command.runOnce;
}

// Run `line`, checked and completed, of `command` (nullptr for an unknown
// command word: the usage text) once.
void run(const CommandLine& line, const Command* command, const RunSettings& settings) {
  if (!command) {
    print(usageText() + "\n");
    return;
  }
  if (const auto runner = ownRunner(*command)) {
    Report report = reportFor("");
    const auto eachPanel = [&settings](const std::string& name, const PanelAction& action) {
      each(name, action, settings.parallel);
    };
    runner(OnceRun{line, settings, report, pick, pickOne, eachPanel});
    collect(report);
    return;
  }
  each(
      line.arg(nameWordOf(*command, line)),
      [&](const Panel& panel, Report& report) { return command->handler(panel, line, report); },
      settings.parallel);
}

// The exit status of a run that ended as `state` says: 1 for a failure,
// `kInterruptedStatus` when one was Ctrl-C's.
int exitStatus(const OutputState& state) {
  if (!state.failed)
    return 0;
  return state.interrupted ? kInterruptedStatus : 1;
}

}  // namespace

int entry(const std::vector<std::string>& args) {
  const CommandLine given = parse(args);
  OutputState& state = output();
  const Command* command = findCommand(given.arg(1));
  abortRequestsWhen(&interruptFlag());  // while an InterruptScope lives, Ctrl-C ends requests too
  try {
    if (given.words.empty() && !given.options.has("help")) {
      print((given.options.has("version") ? std::string(kVersionLine) : usageText()) + "\n");
      return 0;
    }
    // Help never acts: no panel is asked and no file is written.
    if (wantsHelp(given)) {
      print(helpFor(given));
      return 0;
    }
    if (!command)
      std::fputs((unknownCommandHint(given.arg(1)) + "\n").c_str(), stderr);
    const CommandLine line = command ? checked(given, *command) : given;
    const RunSettings settings = readSettings(line.options);
    applySettings(settings);
    state.jsonOut = settings.json;
    state.colour = wantsColour(state.jsonOut);
    state.ownDocument = command && command->ownDocument;
    if (command)
      confirmPanels(*command, line);  // once, also under --watch
    if (settings.watchSeconds > 0) {
      for (;;) {
        print("\x1b[H\x1b[2J");
        run(line, command, settings);
        flush();
        std::fflush(stdout);
        if (interrupted())
          return exitStatus(state);
        state.failed = false;
        state.interrupted = false;
        sleepSeconds(settings.watchSeconds);
      }
    }
    run(line, command, settings);
    flush();
  } catch (const Fatal& fatal) {
    std::fflush(stdout);
    std::fputs(("error: " + visible(fatal.message) + "\n").c_str(), stderr);
    // An interrupt is 130 whatever the command's stops are.
    return command && fatal.status != kInterruptedStatus ? command->stopStatus : fatal.status;
  }
  std::fflush(stdout);
  return exitStatus(state);
}

}  // namespace vantorel
