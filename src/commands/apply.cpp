// apply NAME FILE: make a panel's project match a document, plan first;
// copy SRC:PROJ DST[:PROJ2]: a project's document applied to another panel
// (or under another name) without a file.
#include "commands/apply_output.h"
#include "commands/commands.h"
#include "panel/apply_run.h"
#include "panel/project_file.h"
#include "panel/project_state.h"
#include "panel/shared_volumes.h"
#include "util/dry_run.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The record of `step` on `panel` with its result (JSON output).
void recordStep(Report& out, const std::string& panel, const Plan& plan, const PlanStep& step,
                const std::string& result) {
  recordStep(out, panel, stepPlace(plan, step), step.action, changedFields(step), result);
}

// Show `plan` of `panel`: its notes, a line per step and the count, or "no
// changes".
void showPlan(const std::string& panel, const Plan& plan, Report& out) {
  showNotes(out, panel, plan.notes);
  if (plan.steps.empty()) {
    sayLine(out, "no changes");
    return;
  }
  for (const PlanStep& step : plan.steps)
    sayLine(out, stepLine(plan, step));
  sayLine(out, planSummary(plan));
}

}  // namespace

Err cmdApply(const Panel& panel, const json& document, const std::string& project, const Options& f,
             Report& out) {
  auto [state, err] = readProjectState(panel, project, "");
  if (err)
    return err;
  auto [plan, planErr] = makePlan(state, document, project, f.has("prune"));
  if (planErr)
    return planErr;
  auto [shared, sharedErr] = sharedVolumes(panel, plannedVolumes(plan, state));
  if (sharedErr)
    return sharedErr;
  plan.notes.insert(plan.notes.end(), shared.begin(), shared.end());
  showPlan(panel.Name, plan, out);
  if (!shared.empty() && !f.has("share-volumes"))
    return Err("other services mount these volumes already: give --share-volumes to share them");
  if (dryRun() || plan.steps.empty()) {
    for (const PlanStep& step : plan.steps)
      if (out.json())
        recordStep(out, panel.Name, plan, step, "planned");
    return Err();
  }
  PlanRun run;
  run.deploy = f.has("deploy");
  run.say = [&out](const std::string& line) { sayLine(out, line); };
  size_t done = 0;
  Err runErr = runPlan(panel, plan, run, done);
  if (out.json())
    for (size_t i = 0; i < plan.steps.size(); ++i)
      recordStep(out, panel.Name, plan, plan.steps[i],
                 i < done ? "done" : i == done && runErr ? "failed: " + runErr.text() : "not done");
  return runErr;
}

Result<json> copiedDocument(const Panel& panel, const std::string& project, const Options& f) {
  // Secrets in the clear, never sealed: this document stays in memory.
  auto [document, err] = projectDocument(panel, documentScope(project, f, Secrets::Clear));
  if (err)
    return {json(), err.wrap(panel.Name + ": ")};
  return {document, Err()};
}

std::string documentProject(const json& document, const Options& f) {
  const std::string given = f.text("project");
  return given.empty() ? str(member(member(document, "project"), "name")) : given;
}

void applyToEach(const OnceRun& run, const std::string& name, const json& document, const std::string& project) {
  run.each(name, [&](const Panel& panel, Report& report) {
    return cmdApply(panel, document, project, run.line.options, report);
  });
}

void runApply(const OnceRun& run) {
  const std::string file = run.line.arg(3);
  auto [document, err] = readDocumentFile(file);
  if (err)
    die(err.text());
  if (isPanelDocument(document)) {
    if (!run.line.options.text("project").empty())
      die(file + ": a whole-panel document names its projects: --project is for a project's document");
    const json& whole = document;  // a structured binding cannot be captured everywhere
    run.each(run.line.arg(2), [&run, &whole](const Panel& panel, Report& report) {
      return cmdApplyPanel(panel, whole, run.line.options, report);
    });
    return;
  }
  const std::string project = documentProject(document, run.line.options);
  if (project.empty())
    die(file + ": the document names no project: give --project");
  applyToEach(run, run.line.arg(2), document, project);
}

}  // namespace vantorel
