#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/report.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// One option of a command, as help, completion and the manual show it.
struct OptionDoc {
  const char* name;   // without the leading "--"
  const char* value;  // the placeholder of its value, "" for a flag
  const char* text;   // what it does, with its default
};

// One action word of a command (svc stop, domain add, ...).
struct ActionDoc {
  const char* word;
  const char* synopsis;  // the whole line after "vantorel "
  const char* text;
  bool changes;  // sends changes to panels
};

// A command word: what dispatch runs for it and what help, completion and
// the manual say about it, in one place so they cannot drift apart.
struct Command {
  const char* word;
  const char* synopsis;  // after "vantorel "
  const char* summary;   // what it does, in a line or two
  std::vector<OptionDoc> options;
  std::vector<const char*> examples;
  // Whether it sends changes to panels: "yes", "no", or a sentence.
  const char* changes;
  std::vector<ActionDoc> actions;

  // Run once per selected panel: the least number of words, the message
  // for fewer, the word that names the panels, the handler, and optionally
  // a check of the options that stops a misused command line before any
  // panel is asked (it returns the message, or nullptr).
  size_t leastWords = 1;
  const char* tooFew = nullptr;
  size_t nameWord = 2;
  std::function<Err(const Panel&, const CommandLine&, Report&)> handler = nullptr;
  const char* (*misuse)(const CommandLine&) = nullptr;
  // NAME may be left out before PROJ/SVC: a command line one word short
  // whose word at NAME's place holds a "/" means every panel.
  bool nameOptional = false;
  // Or run once for the whole command line (panel, raw, version, ...).
  std::function<void(const CommandLine&)> runOnce = nullptr;
};

// Every command, in the order help and the manual list them.
const std::vector<Command>& commandTable();

// The command named `word`, or nullptr.
const Command* findCommand(const std::string& word);

// The action of `command` named `word`, or nullptr.
const ActionDoc* findAction(const Command& command, const std::string& word);

// The options every command takes.
const std::vector<OptionDoc>& globalOptions();

}  // namespace vantorel
