/*
 * Builds the help text from the command table and guesses which word a typo meant. wantsHelp tells
 * whether a line asks for help; helpFor reduces the line's words to a topic and picks the usage
 * text, the command list or the help that commandHelp puts together. An unknown command word gives
 * a hint on standard error and the usage text. That hint rests on nearest, which ranks candidates
 * by editDistance and also serves the checks of options and actions.
 */
#include "app/help.h"

#include <algorithm>
#include <cstdio>

#include "app/command_table.h"

namespace vantorel {

namespace {

const char* const kWidthPad = "                          ";

// "  HEAD      text", the text starting in column 27, or on the next line
// when the head is longer.
std::string itemLine(const std::string& head, const std::string& text) {
  const size_t column = 26;
  // A head of up to 24 characters shares the line with its text, at least two blanks between them;
  // one of 25 gets its own line. The test also keeps the unsigned subtraction below from wrapping.
  if (head.size() + 2 > column)
    return head + "\n" + kWidthPad + text + "\n";
  return head + std::string(column - head.size(), ' ') + text + "\n";
}

std::string optionLine(const OptionDoc& option) {
  std::string head = std::string("  --") + option.name;
  if (*option.value)
    head += std::string(" ") + option.value;
  return itemLine(head, optionText(option));
}

std::string changesLine(const char* changes) {
  const std::string text = changes;
  if (text == "no")
    return "Changes panels: no.\n";
  return "Changes panels: " + text + ".\n";
}

// A null `action` gives the help of the whole command, its actions listed; otherwise synopsis,
// text, options and effect are those of the action.
std::string commandHelp(const Command& command, const ActionDoc* action) {
  std::string text = std::string("usage: vantorel ") + (action ? action->synopsis : command.synopsis) + "\n\n";
  text += std::string(action ? action->text : command.summary) + "\n";
  if (!action && !command.actions.empty()) {
    text += "\nActions (vantorel help " + std::string(command.word) + " ACTION):\n";
    for (const ActionDoc& each : command.actions)
      text += itemLine(std::string("  ") + each.word, each.text);
  }
  // Gathered first so that the heading appears only when an option is left after filtering.
  std::string options;
  for (const OptionDoc& option : command.options)
    if (!action || takesOption(command, action, option.name))
      options += optionLine(option);
  if (!options.empty())
    text += "\nOptions:\n" + options;
  text += "\nGlobal options:\n";
  for (const OptionDoc& option : globalOptions())
    text += optionLine(option);
  if (!command.examples.empty()) {
    text += "\nExamples:\n";
    for (const char* example : command.examples)
      text += std::string("  ") + example + "\n";
  }
  text += "\n";
  if (action)
    text += changesLine(action->effect == Effect::Changes ? "yes" : "no");
  else
    text += changesLine(command.changes);
  return text;
}

// The first sentence of `text`: up to its first ". ", or all of it.
std::string firstSentence(const std::string& text) {
  const size_t end = text.find(". ");
  return end == std::string::npos ? text : text.substr(0, end + 1);
}

// Every command word with the first sentence of its summary.
std::string commandList() {
  std::string text = "Commands (vantorel help COMMAND for one):\n";
  for (const Command& command : commandTable()) {
    const std::string head = std::string("  ") + command.word;
    // The summary starts in column 17: a head of 6 gets 10 blanks. Capping the size at 15 leaves
    // one blank after a longer head and keeps the unsigned subtraction from wrapping.
    text += head + std::string(16 - std::min<size_t>(head.size(), 15), ' ') + firstSentence(command.summary) + "\n";
  }
  return text;
}

}  // namespace

bool wantsHelp(const CommandLine& line) {
  if (line.options.has("help"))
    return true;
  if (line.arg(1) == "help")
    return true;
  return std::find(line.words.begin(), line.words.end(), "-h") != line.words.end();
}

std::string helpFor(const CommandLine& line) {
  std::vector<std::string> topic;
  for (const std::string& word : line.words)
    if (word != "-h")
      topic.push_back(word);
  // Only one leading "help" goes, so "help logs" and "logs -h" both leave the topic "logs".
  if (!topic.empty() && topic.front() == "help")
    topic.erase(topic.begin());
  if (topic.empty())
    return usageText() + "\n";
  if (topic[0] == "commands")
    return commandList();
  const Command* command = findCommand(topic[0]);
  if (!command) {
    std::fputs((unknownCommandHint(topic[0]) + "\n").c_str(), stderr);
    return usageText() + "\n";
  }
  // An action word that is not found leaves this null, and the command's own help is shown.
  const ActionDoc* action = topic.size() > 1 ? findAction(*command, topic[1]) : nullptr;
  return commandHelp(*command, action);
}

size_t editDistance(const std::string& a, const std::string& b) {
  // Optimal string alignment: Levenshtein plus the swap of two neighbours,
  // the commonest slip of the fingers.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap costs one edit on top of the prefixes before both letters: "stauts" to "status" is
      // d[3][3] + 1 = 1, where two substitutions would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string nearest(const std::string& word, const std::vector<std::string>& candidates) {
  // One slip in a short word, two in a longer one: more would suggest
  // words that merely share a few letters.
  const size_t allowed = word.size() <= 4 ? 1 : 2;
  std::string best;
  // Starting one past the limit lets the strict comparison below do two jobs: a candidate farther
  // away than `allowed` never wins, and of equally near ones the first stays.
  size_t bestDistance = allowed + 1;
  for (const std::string& candidate : candidates) {
    const size_t distance = editDistance(word, candidate);
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

std::string unknownCommandHint(const std::string& word) {
  std::string hint = "unknown command \"" + word + "\"";
  const std::string guess = nearest(word, commandWords());
  if (!guess.empty())
    hint += " (did you mean \"" + guess + "\"?)";
  return hint;
}

}  // namespace vantorel
