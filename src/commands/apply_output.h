#pragma once

#include <string>
#include <vector>

#include "commands/report.h"
#include "panel/apply_plan.h"

namespace vantorel {

// What apply prints of a plan and its run, for one project or a whole
// panel alike.

// A line of text output under the panel's heading.
void sayLine(Report& out, const std::string& line);

// "create", "update" or "remove".
const char* actionWord(StepAction action);

// The members an update step changes, in the order they come: "env,domains".
std::string changedFields(const PlanStep& step);

// `fields` as a record's "field": "env,domains".
std::string joinedFields(const std::vector<std::string>& fields);

// One record of a step (JSON output): the panel, where the step is, its
// action, the members it changes and its result ("planned", "done", "not
// done" or the failure).
void recordStep(Report& out, const std::string& panel, const std::string& place, StepAction action,
                const std::string& field, const std::string& result);

// The plan's notes of `panel`, each a line "note: ..." or a record.
void showNotes(Report& out, const std::string& panel, const std::vector<std::string>& notes);

}  // namespace vantorel
