#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/once_run.h"
#include "commands/option_rule.h"
#include "commands/report.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// What a command line does at most: read panels, change them, or write the
// registry of panels. All but reading stop on an option they do not take.
enum class Effect { Reads, Changes, WritesRegistry };

// One action word of a command (svc stop, domain add, ...).
struct ActionDoc {
  const char* word;
  const char* synopsis;  // the whole line after "vantorel "
  const char* text;
  Effect effect;
  std::vector<std::string> options;  // the names of the command's options it takes
  // The change as the question before several panels words it: {4} is word
  // 4, {4...} the words from 4 on (nullptr: nothing to ask).
  const char* change = nullptr;
};

// A command word: what dispatch runs for it and what help, completion, the
// manual and the checks of a command line say about it, in one place so
// they cannot drift apart.
struct Command {
  const char* word;
  const char* synopsis;  // after "vantorel "
  const char* summary;   // what it does, in a line or two
  std::vector<OptionDoc> options;
  std::vector<const char*> examples;
  // Whether it sends changes to panels: "yes", "no", or a sentence.
  const char* changes;
  std::vector<ActionDoc> actions;
  // The command also runs without an action: word 2 is an action only when
  // it is one of `actions`; then NAME comes one word later (backup restore
  // NAME, backup NAME).
  bool actionOptional = false;

  // Its place in the usage text: the group, its fragment there (a "\n"
  // continues it on the next line), and whether it starts a new line of
  // the group. Without a group it is not in the usage text.
  const char* usageGroup = nullptr;
  const char* usage = nullptr;
  bool usageNewLine = false;

  // Without actions: what it does at most, only when `effectWhen` (if set)
  // says so, and the change as the question words it ({3}, {--name|else}).
  Effect effect = Effect::Reads;
  bool (*effectWhen)(const CommandLine&) = nullptr;
  const char* change = nullptr;

  // Run once per selected panel: the least number of words, the message
  // for fewer, the word that names the panels, the handler, and optionally
  // a check of the words and options that stops a misused command line
  // before any panel is asked (it returns the message, or "").
  size_t leastWords = 1;
  const char* tooFew = nullptr;
  size_t nameWord = 2;
  std::function<Err(const Panel&, const CommandLine&, Report&)> handler = nullptr;
  std::string (*misuse)(const CommandLine&) = nullptr;
  // NAME may be left out: a command line one word short whose word at
  // NAME's place is the next word, as this says of it (PROJ/SVC holds a
  // "/", FILE names a document file), means every panel.
  bool (*nameLeftOut)(const std::string& word) = nullptr;
  // Or run once for the whole command line (panel, raw, version, ...).
  std::function<void(const OnceRun&)> runOnce = nullptr;
  // It prints its one document itself (raw, export, logs): in JSON mode the
  // entry adds no array of records.
  bool ownDocument = false;

  // The exit status of a stop (`die`) of the command line, its check
  // included (diff: 1 says that the documents differ).
  int stopStatus = 1;
};

// Every command, in the order help and the manual list them.
const std::vector<Command>& commandTable();

// "help", then every command word in the order of the table.
std::vector<std::string> commandWords();

// The command named `word`, or nullptr.
const Command* findCommand(const std::string& word);

// The action of `command` named `word`, or nullptr.
const ActionDoc* findAction(const Command& command, const std::string& word);

// The word of `line` that names the panels of `command`: `nameWord`, one
// later when an optional action was given.
size_t nameWordOf(const Command& command, const CommandLine& line);

// The options every command takes.
const std::vector<OptionDoc>& globalOptions();

// The option `name` of `options`, or nullptr.
const OptionDoc* findOption(const std::vector<OptionDoc>& options, const std::string& name);

// The option `name` of `command` (or a global one), or nullptr.
const OptionDoc* findOption(const Command& command, const std::string& name);

// The option names `command` (with `action`, when not null) takes, the
// global ones included.
std::vector<std::string> takenNames(const Command& command, const ActionDoc* action);

// Whether `command` with `action` (nullptr for a command without actions)
// takes option `name`; global options are taken by all.
bool takesOption(const Command& command, const ActionDoc* action, const std::string& name);

// What command line `line` of `command` does at most.
Effect effectOf(const Command& command, const CommandLine& line);

// The change command line `line` makes, worded for the question before
// several panels ("stop shop/api"); "" when there is nothing to ask.
std::string changeWording(const Command& command, const CommandLine& line);

// The usage text, without its last newline, made from the table.
std::string usageText();

}  // namespace vantorel
