#pragma once

#include <string>
#include <vector>

#include "commands/command_line.h"

namespace vantorel {

// Whether `line` asks for help instead of the command: --help, or -h as a
// word anywhere, or the command word "help" followed by a topic.
bool wantsHelp(const CommandLine& line);

// The help that `line` asks for: the usage text without a command word,
// the list of commands for "help commands", else the command's (or its
// action's) help. Writes the hint for an
// unknown command word to standard error.
std::string helpFor(const CommandLine& line);

// The distance between `a` and `b` in single-character insertions,
// deletions, substitutions and swaps of neighbours.
size_t editDistance(const std::string& a, const std::string& b);

// The candidate nearest to `word` when it is near enough to be a likely
// typo of it, else "".
std::string nearest(const std::string& word, const std::vector<std::string>& candidates);

// The line for an unknown command word, without its newline:
// unknown command "stauts" (did you mean "status"?)
std::string unknownCommandHint(const std::string& word);


}  // namespace vantorel
