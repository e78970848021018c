#pragma once

#include <string>
#include <vector>

#include "app/command_table.h"
#include "commands/command_line.h"

namespace vantorel {

// What the command table makes of a command line before anything is asked.
struct LineCheck {
  std::string stop;   // the error that stops it before any request; "" when it may run
  std::string hints;  // lines for standard error when it runs, each ending in a newline
};

// `line` as it runs: "all" put in for a NAME left out before PROJ/SVC.
CommandLine completed(const CommandLine& line, const Command& command);

// Check `line` (completed) of `command` against the table, with no request
// and no file written. A command line that changes panels or writes the
// registry stops on an option its command (or action) does not take or a
// single-dash word; a read-only one gets hints for options its command does
// not know. Every line stops on too few words, an unknown action word, a
// value of a taken option that does not fit its rule (a bad number, cron
// expression or unreadable file) or a misuse.
LineCheck checkLine(const CommandLine& line, const Command& command);

}  // namespace vantorel
