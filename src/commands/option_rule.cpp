#include "commands/option_rule.h"

#include "util/env.h"
#include "util/text.h"

namespace vantorel {

namespace {

// A cron expression: five or six fields of digits, names and * / , - ? L W #.
bool isCron(const std::string& text) {
  size_t fields = 0;
  bool inField = false;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      inField = false;
      continue;
    }
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::string("*/,-?#").find(c) == std::string::npos)
      return false;
    if (!inField)
      ++fields;
    inField = true;
  }
  return fields == 5 || fields == 6;
}

bool within(const ValueRule& rule, int64_t number) {
  return number >= rule.least && (rule.most == 0 || number <= rule.most);
}

// A bare option of a rule that allows it: given without a value.
bool bare(const OptionDoc& option, const std::string& value) { return option.rule.bare && value == "true"; }

std::string numberProblem(const OptionDoc& option, const std::string& value) {
  const ValueRule& rule = option.rule;
  int64_t number = 0;
  if (bare(option, value) || (parseInt64(value, number) && within(rule, number)))
    return "";
  std::string text = std::string("--") + option.name + " must be a whole number";
  if (*rule.unit)
    text += std::string(" of ") + rule.unit;
  if (rule.most == 0)
    text += ", " + std::to_string(rule.least) + " or more";
  else
    text += " from " + std::to_string(rule.least) + " to " + std::to_string(rule.most);
  return text + " (got " + quote(value) + ")";
}

}  // namespace

std::string optionText(const OptionDoc& option, bool withVariable) {
  if (option.fallback == 0)
    return option.text;
  std::string text = std::string(option.text) + " (default " + std::to_string(option.fallback);
  if (option.variable && withVariable)
    text += std::string(", or ") + option.variable;
  return text + ")";
}

std::string valueProblem(const OptionDoc& option, const std::string& value) {
  switch (option.rule.kind) {
    case ValueRule::Kind::Any:
      return "";
    case ValueRule::Kind::Number:
      return numberProblem(option, value);
    case ValueRule::Kind::Cron:
      if (isCron(value))
        return "";
      return std::string("--") + option.name + " must be a cron expression of five or six fields (got " +
             quote(value) + ")";
    case ValueRule::Kind::File:
      // Empty is no file, which the command words itself; otherwise the
      // error the command's own read would give, without reading: a pipe
      // keeps its bytes for the command.
      return value.empty() ? "" : checkReadable(value, option.rule.cause).text();
  }
  return "";
}

int64_t numberOf(const Options& f, const OptionDoc& option) {
  int64_t number = 0;
  const std::string given = f.text(option.name);
  if (f.has(option.name) && !bare(option, given) && parseInt64(given, number) && within(option.rule, number))
    return number;
  if (option.variable && parseInt64(envText(option.variable), number) && within(option.rule, number))
    return number;
  return option.fallback;
}

}  // namespace vantorel
