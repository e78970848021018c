/*
 * Turns the steps and notes of a plan into report output in one of two forms: indented text lines,
 * which are dropped in JSON mode, or flat records of five text fields.
 */
#include "commands/apply_output.h"

#include <algorithm>

#include "util/text.h"

namespace vantorel {

void sayLine(Report& out, const std::string& line) {
  if (!out.json())
    out.print("  " + visible(line) + "\n");
}

const char* actionWord(StepAction action) {
  return action == StepAction::Create ? "create" : action == StepAction::Remove ? "remove" : "update";
}

// Several differences can name the same field, so a field is kept only at its first appearance:
// differences in env, domains and env again give "env,domains".
std::string changedFields(const PlanStep& step) {
  std::vector<std::string> fields;
  for (const Difference& d : step.changes)
    if (std::find(fields.begin(), fields.end(), d.field) == fields.end())
      fields.push_back(d.field);
  return joinedFields(fields);
}

std::string joinedFields(const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& field : fields)
    text += (text.empty() ? "" : ",") + field;
  return text;
}

void recordStep(Report& out, const std::string& panel, const std::string& place, StepAction action,
                const std::string& field, const std::string& result) {
  out.record({{"panel", panel}, {"service", place}, {"action", actionWord(action)}, {"field", field},
              {"result", result}});
}

void showNotes(Report& out, const std::string& panel, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) {
    // In JSON mode this call prints nothing and the record below carries the note instead, so a
    // note comes out once in either mode.
    sayLine(out, "note: " + note);
    if (out.json())
      out.record({{"panel", panel}, {"service", ""}, {"action", "note"}, {"field", ""}, {"result", note}});
  }
}

}  // namespace vantorel
