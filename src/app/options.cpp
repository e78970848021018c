/*
 * Splits the arguments into words and options without judging them; the command table decides,
 * through isBoolFlag, whether an option takes the argument after it.
 */
#include "app/options.h"

#include "app/command_table.h"

namespace vantorel {

// A name found in no table is not a flag, so parse lets it take the next argument.
bool isBoolFlag(const std::string& name) {
  if (const OptionDoc* option = findOption(globalOptions(), name); option && !*option->value)
    return true;
  for (const Command& command : commandTable())
    if (const OptionDoc* option = findOption(command.options, name); option && !*option->value)
      return true;
  return false;
}

CommandLine parse(const std::vector<std::string>& args) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A single dash does not make an option: `-h` and `-` stay words.
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      line.words.push_back(arg);
      continue;
    }
    std::string rest = arg.substr(2);
    size_t eq = rest.find('=');
    // Only the first `=` splits, so `--set=A=b` gives `A=b`. This form can also pass a value that
    // begins with `--`.
    if (eq != std::string::npos) {
      line.options.add(rest.substr(0, eq), rest.substr(eq + 1));
      continue;
    }
    // `--keep 3` uses up both arguments, while in `--keep --json` the second stays an option of
    // its own and keep becomes "true".
    if (!isBoolFlag(rest) && i + 1 < args.size() && args[i + 1].compare(0, 2, "--") != 0) {
      line.options.add(rest, args[++i]);
      continue;
    }
    line.options.add(rest, "true");
  }
  return line;
}

}  // namespace vantorel
