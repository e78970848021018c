#include "app/dispatch.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "app/command_table.h"
#include "app/confirm.h"
#include "app/fan_out.h"
#include "app/help.h"
#include "app/log_follow.h"
#include "app/output.h"
#include "app/run_modes.h"
#include "app/usage.h"
#include "http/client.h"
#include "util/env.h"
#include "util/err.h"
#include "util/text.h"

namespace vantorel {

namespace {

// A whole number of at least 1 from option `name`, `fallback` when the
// option is absent; stops the process when it is given otherwise.
int64_t positiveOption(const F& f, const std::string& name, int64_t fallback) {
  if (!f.has(name))
    return fallback;
  int64_t value = f.n(name, 0);
  if (value < 1)
    die("--" + name + " needs a whole number of at least 1");
  return value;
}

// How many panels are served at once: --parallel, else VANTOREL_PARALLEL,
// else 32.
int parallelism(const F& f) {
  const int64_t fromEnv = envNumber("VANTOREL_PARALLEL", kDefaultParallel, 1);
  return static_cast<int>(std::min<int64_t>(positiveOption(f, "parallel", fromEnv), 4096));
}

// --http-timeout and --connect-timeout, for every request of this run.
void applyTimeLimits(const F& f) {
  setRequestTimeout(static_cast<long>(std::min<int64_t>(positiveOption(f, "http-timeout", 0), 1 << 30)));
  setConnectTimeout(static_cast<long>(std::min<int64_t>(positiveOption(f, "connect-timeout", 0), 1 << 30)));
}

// Colour only where a person reads it: a terminal, not JSON, and neither
// NO_COLOR (any non-empty value) nor a terminal that cannot show colour.
bool wantsColour(bool jsonOut) {
  return !jsonOut && isatty(STDOUT_FILENO) && envText("NO_COLOR").empty() && envText("TERM") != "dumb";
}

// The hints for a mistyped command word or option, on standard error only:
// what the command does and prints stays as it is.
void warnOfUnknownWords(const CommandLine& line) {
  if (!findCommand(line.arg(1))) {
    std::fputs((unknownCommandHint(line.arg(1)) + "\n").c_str(), stderr);
    return;
  }
  std::fputs(unknownOptionHints(line).c_str(), stderr);
}

void sleepSeconds(int64_t seconds) {
  while (seconds > 0) {
    unsigned chunk = seconds > 1000000 ? 1000000u : static_cast<unsigned>(seconds);
    sleep(chunk);
    seconds -= chunk;
  }
}

}  // namespace

void run(const CommandLine& given) {
  CommandLine line = given;
  applyTimeLimits(line.options);
  const Command* command = findCommand(line.arg(1));
  if (!command) {
    print(std::string(kUsage) + "\n");
    return;
  }
  if (command->runOnce) {
    command->runOnce(line);
    return;
  }
  if (command->nameOptional && line.words.size() + 1 == command->leastWords &&
      line.arg(command->nameWord).find('/') != std::string::npos)
    line.words.insert(line.words.begin() + static_cast<long>(command->nameWord) - 1, "all");
  if (line.words.size() < command->leastWords)
    die(command->tooFew);
  if (command->misuse)
    if (const char* message = command->misuse(line))
      die(message);
  confirmPanels(line, line.arg(command->nameWord));
  if (std::string(command->word) == "logs" && line.options.has("follow")) {
    followLogs(line);
    return;
  }
  each(
      line.arg(command->nameWord),
      [&](const Panel& panel, Report& report) { return command->handler(panel, line, report); },
      parallelism(line.options));
}

int entry(const std::vector<std::string>& args) {
  CommandLine line = parse(args);
  OutputState& state = output();
  state.jsonOut = line.options.has("json");
  applyRunModes(line.options);
  state.colour = wantsColour(state.jsonOut);
  try {
    if (line.words.empty() && !line.options.has("help")) {
      print(std::string(line.options.has("version") ? kVersionLine : kUsage) + "\n");
      return 0;
    }
    // Help never acts: no panel is asked and no file is written.
    if (wantsHelp(line)) {
      print(helpFor(line));
      return 0;
    }
    warnOfUnknownWords(line);
    if (line.options.has("watch")) {
      for (;;) {
        print("\x1b[H\x1b[2J");
        run(line);
        flush();
        std::fflush(stdout);
        state.failed = false;
        sleepSeconds(line.options.n("watch", 5));
      }
    }
    run(line);
    flush();
  } catch (const Fatal& fatal) {
    std::fflush(stdout);
    std::fputs(("error: " + visible(fatal.message) + "\n").c_str(), stderr);
    return 1;
  }
  std::fflush(stdout);
  return state.failed ? 1 : 0;
}

}  // namespace vantorel
