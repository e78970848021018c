#pragma once

#include <cstdint>
#include <string>

#include "commands/command_line.h"
#include "util/files.h"

namespace vantorel {

// What the value of an option must be. Every command line is checked
// against it before any request.
struct ValueRule {
  enum class Kind { Any, Number, Cron, File };
  Kind kind = Kind::Any;
  const char* unit = "";  // of a number: "seconds", "days"; "" for a count
  int64_t least = 1;
  int64_t most = 0;  // 0: no upper bound
  CauseCase cause = CauseCase::AsGiven;  // how a file's read error words its cause
  bool bare = false;  // given without a value (as "true"), the option means its default
};

// One option of a command, as help, completion, the manual, the checks of
// a command line and the readers of its value see it.
struct OptionDoc {
  const char* name;   // without the leading "--"
  const char* value;  // the placeholder of its value, "" for a flag
  const char* text;   // what it does; a default of its own is `fallback`
  ValueRule rule = {};
  // Of a number the tool reads itself: its value when the option is absent
  // (0: the text words any default), and the environment variable that
  // stands in for an absent option.
  int64_t fallback = 0;
  const char* variable = nullptr;
};

// What `option` does as help, the manual and completion show it: its text,
// then its default and (`withVariable`) its variable ("(default 32, or
// VANTOREL_PARALLEL)").
std::string optionText(const OptionDoc& option, bool withVariable = true);

// Why `value` does not fit the rule of `option`, as the error says it; ""
// when it fits. A file is looked at, not read.
std::string valueProblem(const OptionDoc& option, const std::string& value);

// The number that number option `option` of `f` asks for: its value (the
// command line was checked against its rule), else its variable's when
// that is a whole number within the rule, else its fallback.
int64_t numberOf(const Options& f, const OptionDoc& option);

}  // namespace vantorel
