#include "app/line_check.h"

#include <algorithm>

#include "app/help.h"
#include "util/files.h"
#include "util/text.h"

namespace vantorel {

namespace {

// The option a mistyped `word` (without its dashes) most likely meant: the
// nearest taken name, or for a single letter the one taken name it starts.
std::string meant(const std::string& word, const std::vector<std::string>& taken) {
  if (std::string guess = nearest(word, taken); !guess.empty())
    return guess;
  if (word.size() != 1)
    return "";
  std::string only;
  for (const std::string& name : taken) {
    if (name[0] != word[0])
      continue;
    if (!only.empty())
      return "";
    only = name;
  }
  return only;
}

std::string refusal(const std::string& who, const std::string& given, const std::string& guess) {
  std::string text = who + " takes no option " + given;
  if (!guess.empty())
    text += " (did you mean --" + guess + "?)";
  return text;
}

// The first option or single-dash word of `line` that `command` (with
// `action`) does not take, as the error words it; "" when there is none.
std::string untakenOption(const CommandLine& line, const Command& command, const ActionDoc* action) {
  const std::vector<std::string> taken = takenNames(command, action);
  const std::string who = std::string(command.word) + (action ? std::string(" ") + action->word : "");
  for (const std::string& name : line.options.names())
    if (std::find(taken.begin(), taken.end(), name) == taken.end())
      return refusal(who, "--" + name, meant(name, taken));
  for (const std::string& word : line.words)
    if (word.size() > 1 && word[0] == '-')
      return refusal(who, word, meant(word.substr(std::min(word.find_first_not_of('-'), word.size())), taken));
  return "";
}

// One hint for each option of `line` that `command` does not know, each
// ending in a newline: a read-only line runs all the same.
std::string unknownOptionHints(const CommandLine& line, const Command& command) {
  const std::vector<std::string> known = takenNames(command, nullptr);
  std::string hints;
  for (const std::string& name : line.options.names()) {
    if (std::find(known.begin(), known.end(), name) != known.end())
      continue;
    hints += "unknown option --" + name + " for " + command.word;
    const std::string guess = nearest(name, known);
    if (!guess.empty())
      hints += " (did you mean --" + guess + "?)";
    hints += "\n";
  }
  return hints;
}

std::string unknownAction(const Command& command, const std::string& word) {
  std::vector<std::string> words;
  std::string list;
  for (const ActionDoc& action : command.actions) {
    words.push_back(action.word);
    list += (list.empty() ? "" : "|") + std::string(action.word);
  }
  std::string text = "unknown action " + quote(word) + " for " + command.word;
  if (const std::string guess = nearest(word, words); !guess.empty())
    text += " (did you mean " + quote(guess) + "?)";
  return text + "; " + command.word + " takes " + list;
}

// The first value of an option of `line` that `command` (with `action`)
// takes and that does not fit its rule, as the error words it; "" when all
// fit.
std::string badValue(const CommandLine& line, const Command& command, const ActionDoc* action) {
  for (const std::string& name : line.options.names()) {
    const OptionDoc* option = findOption(command, name);
    if (!option || !takesOption(command, action, name))
      continue;
    for (const std::string& value : line.options.all(name))
      if (std::string problem = valueProblem(*option, value); !problem.empty())
        return problem;
  }
  return "";
}

}  // namespace

CommandLine completed(const CommandLine& line, const Command& command) {
  CommandLine full = line;
  if (command.nameLeftOut && line.words.size() + 1 == command.leastWords &&
      command.nameLeftOut(line.arg(command.nameWord)))
    full.words.insert(full.words.begin() + static_cast<long>(command.nameWord) - 1, "all");
  return full;
}

LineCheck checkLine(const CommandLine& line, const Command& command) {
  LineCheck check;
  const ActionDoc* action = command.actions.empty() ? nullptr : findAction(command, line.arg(2));
  const bool strict = effectOf(command, line) != Effect::Reads;
  if (strict)
    check.stop = untakenOption(line, command, action);
  else
    check.hints = unknownOptionHints(line, command);
  if (check.stop.empty() && line.words.size() < command.leastWords)
    check.stop = command.tooFew;
  if (check.stop.empty() && !command.actions.empty() && !action && !command.actionOptional)
    check.stop = unknownAction(command, line.arg(2));
  if (check.stop.empty())
    check.stop = badValue(line, command, action);
  if (check.stop.empty() && command.misuse)
    check.stop = command.misuse(line);
  return check;
}

}  // namespace vantorel
