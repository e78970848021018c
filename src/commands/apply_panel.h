#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/report.h"
#include "panel/apply_plan.h"
#include "panel/object_plan.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// The parts of apply with a whole-panel document, for apply itself and for
// what applies a panel's configuration as one step of more (migrate).

// Every part of a whole-panel apply: the objects' plan, then each
// project's, then the projects to remove.
struct PanelPlan {
  ObjectPlan objects;
  std::vector<Plan> projects;
  std::vector<nlohmann::json> removals;  // project.all entries
  std::vector<std::string> notes;

  StepCounts counts() const {
    StepCounts counts;
    for (const ObjectStep& step : objects.steps)
      counts.add(step.action);
    for (const Plan& plan : projects)
      for (const PlanStep& step : plan.steps)
        counts.add(step.action);
    for (size_t i = 0; i < removals.size(); ++i)
      counts.add(StepAction::Remove);
    return counts;
  }
};

// The plan that makes `panel` match whole-panel document `document`: its
// objects, then each project's plan (naming objects about to be made), then
// with `prune` the projects the document lacks. Fails before any change.
Result<PanelPlan> makePanelPlan(const Panel& panel, const nlohmann::json& document, bool prune);

// Show `plan`: notes, the objects' lines, each project's lines under its
// name, the removals and the count, or "no changes".
void showPanelPlan(const std::string& panel, const PanelPlan& plan, Report& out);

// Every step of `plan` as planned (JSON output of a dry run).
void recordPlanned(Report& out, const std::string& panel, const PanelPlan& plan);

// Carry out `plan` of `document` on `panel`: the objects, then each project
// planned afresh now that they exist (--deploy and --prune of `f` as apply
// takes them), then the removals. Fails with the step and how many of the
// steps were done.
Err runPanelPlan(const Panel& panel, const nlohmann::json& document, const PanelPlan& plan, const Options& f,
                 Report& out);

}  // namespace vantorel
