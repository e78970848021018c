// apply NAME FILE with a whole-panel document: the panel's own objects
// first, then its projects, whose references name what was just made.
#include "commands/apply_panel.h"

#include "commands/apply_output.h"
#include "commands/commands.h"
#include "panel/api_client.h"
#include "panel/apply_run.h"
#include "panel/object_plan.h"
#include "panel/organisations.h"
#include "panel/panel_state.h"
#include "panel/project_state.h"
#include "util/dry_run.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

const char* doneWord(StepAction action) {
  return action == StepAction::Create ? "created " : action == StepAction::Remove ? "removed " : "updated ";
}

// The project documents of a whole-panel document, each as a project
// document of its own.
std::vector<json> projectDocuments(const json& document) {
  std::vector<json> out;
  for (const json& project : list(member(document, "projects")))
    out.push_back(json{{"format", kDocumentFormat}, {"panel", member(document, "panel")}, {"project", project}});
  return out;
}

// Add to `names` the objects that `objects` is about to make, so that a
// project's plan may name them before they exist: under the kind's list of
// names, or a git provider under its type ("gitlab").
void addPending(const ObjectPlan& objects, NameBook& names) {
  for (const ObjectStep& step : objects.steps) {
    if (step.action != StepAction::Create)
      continue;
    std::string list = step.kind->bookList ? step.kind->bookList : "";
    for (const ObjectVariant& variant : step.kind->variants)
      if (step.proc == variant.create)
        list = variant.type;
    if (!list.empty() && !names.idByName[list].count(step.name))
      names.add(list, "pending:" + step.name, step.name);
  }
}

// The plan of project document `wanted` on `panel`, with `pending` names
// of objects about to be made.
Result<Plan> projectPlan(const Panel& panel, const json& wanted, const ObjectPlan* pending, bool prune) {
  const std::string name = str(member(member(wanted, "project"), "name"));
  auto [state, err] = readProjectState(panel, name, "");
  if (err)
    return {Plan(), err.wrap("project " + quote(name) + ": ")};
  if (pending)
    addPending(*pending, state.names);
  auto [plan, planErr] = makePlan(state, wanted, name, prune);
  if (planErr)
    return {Plan(), planErr.wrap("project " + quote(name) + ": ")};
  return {plan, Err()};
}

}  // namespace

Result<PanelPlan> makePanelPlan(const Panel& panel, const json& document, bool prune) {
  auto [state, err] = readPanelState(panel, false);
  if (err)
    return {PanelPlan(), err};
  PanelPlan plan;
  auto [objects, objectsErr] = makeObjectPlan(state, document, firstOrganisationOf(panel), prune);
  if (objectsErr)
    return {PanelPlan(), objectsErr};
  plan.objects = std::move(objects);
  plan.notes = plan.objects.notes;
  std::vector<std::string> wantedNames;
  for (const json& wanted : projectDocuments(document)) {
    auto [projectPlanned, planErr] = projectPlan(panel, wanted, &plan.objects, prune);
    if (planErr)
      return {PanelPlan(), planErr};
    for (const std::string& note : projectPlanned.notes)
      plan.notes.push_back("project " + quote(projectPlanned.project) + ": " + note);
    wantedNames.push_back(projectPlanned.project);
    plan.projects.push_back(std::move(projectPlanned));
  }
  if (prune)
    for (const json& project : state.projectList)
      if (std::find(wantedNames.begin(), wantedNames.end(), str(member(project, "name"))) == wantedNames.end())
        plan.removals.push_back(project);
  return {plan, Err()};
}

namespace {

void recordObjectStep(Report& out, const std::string& panel, const ObjectStep& step, const std::string& result) {
  recordStep(out, panel, objectPlace(step), step.action, joinedFields(step.fields), result);
}

// A step of a project's plan within a whole panel: its place is "project
// PROJECT", or within it "PROJECT:environment ENV" and "PROJECT:ENV/NAME".
void recordProjectStep(Report& out, const std::string& panel, const Plan& plan, const PlanStep& step,
                       const std::string& result) {
  const std::string within = step.place.env.empty() ? "" : plan.project + ":";
  recordStep(out, panel, within + stepPlace(plan, step), step.action, changedFields(step), result);
}

}  // namespace

void recordPlanned(Report& out, const std::string& panel, const PanelPlan& plan) {
  for (const ObjectStep& step : plan.objects.steps)
    recordObjectStep(out, panel, step, "planned");
  for (const Plan& project : plan.projects)
    for (const PlanStep& step : project.steps)
      recordProjectStep(out, panel, project, step, "planned");
  for (const json& project : plan.removals)
    recordStep(out, panel, "project " + str(member(project, "name")), StepAction::Remove, "", "planned");
}

void showPanelPlan(const std::string& panel, const PanelPlan& plan, Report& out) {
  showNotes(out, panel, plan.notes);
  const StepCounts counts = plan.counts();
  if (counts.total() == 0) {
    sayLine(out, "no changes");
    return;
  }
  for (const ObjectStep& step : plan.objects.steps)
    sayLine(out, objectStepLine(step));
  for (const Plan& project : plan.projects) {
    if (project.steps.empty())
      continue;
    sayLine(out, "project " + project.project + ":");
    for (const PlanStep& step : project.steps)
      sayLine(out, "  " + stepLine(project, step));
  }
  for (const json& project : plan.removals)
    sayLine(out, "- remove project " + str(member(project, "name")));
  sayLine(out, planSummary(counts));
}

namespace {

// Carry out the projects' part of a whole-panel apply, each planned afresh
// now that the objects exist; `done` counts the steps done.
Err runProjects(const Panel& panel, const json& document, const Options& f, Report& out, size_t& done) {
  PlanRun run;
  run.deploy = f.has("deploy");
  run.say = [&out](const std::string& line) { sayLine(out, line); };
  for (const json& wanted : projectDocuments(document)) {
    auto [plan, err] = projectPlan(panel, wanted, nullptr, f.has("prune"));
    if (err)
      return err;
    size_t projectDone = 0;
    Err runErr = runPlan(panel, plan, run, projectDone);
    for (size_t i = 0; i < plan.steps.size() && out.json(); ++i)
      recordProjectStep(out, panel.Name, plan, plan.steps[i],
                        i < projectDone ? "done" : i == projectDone && runErr ? "failed: " + runErr.text() : "not done");
    done += projectDone;
    if (runErr)
      return runErr.wrap("project " + quote(plan.project) + ": ");
  }
  return Err();
}

// Make the objects of `plan`, one step after another; `done` counts the
// steps done, of `total` in the whole plan.
Err runObjects(const Panel& panel, const PanelPlan& plan, size_t total, Report& out, size_t& done) {
  for (const ObjectStep& step : plan.objects.steps) {
    Err err = runObjectStep(panel, step);
    if (out.json())
      recordObjectStep(out, panel.Name, step, err ? "failed: " + err.text() : "done");
    if (err)
      return err.withText(objectPlace(step) + ": " + err.text() + " (" + std::to_string(done) + " of " +
                          std::to_string(total) + " steps done; apply again to finish)");
    ++done;
    sayLine(out, doneWord(step.action) + objectPlace(step));
  }
  return Err();
}

// Remove the projects of `plan` that the document lacks.
Err removeProjects(const Panel& panel, const PanelPlan& plan, Report& out) {
  for (const json& project : plan.removals) {
    const std::string name = str(member(project, "name"));
    if (Err err = post(panel, "project.remove", json{{"projectId", str(member(project, "projectId"))}}))
      return err.withText("project " + quote(name) + ": " + err.text());
    sayLine(out, "removed project " + name);
    if (out.json())
      recordStep(out, panel.Name, "project " + name, StepAction::Remove, "", "done");
  }
  return Err();
}

}  // namespace

Err runPanelPlan(const Panel& panel, const json& document, const PanelPlan& plan, const Options& f, Report& out) {
  const size_t total = plan.counts().total();
  size_t done = 0;
  if (Err runErr = runObjects(panel, plan, total, out, done))
    return runErr;
  if (Err runErr = runProjects(panel, document, f, out, done))
    return runErr;
  return removeProjects(panel, plan, out);
}

Err cmdApplyPanel(const Panel& panel, const json& document, const Options& f, Report& out) {
  auto [plan, err] = makePanelPlan(panel, document, f.has("prune"));
  if (err)
    return err;
  showPanelPlan(panel.Name, plan, out);
  if (dryRun() || plan.counts().total() == 0) {
    if (out.json())
      recordPlanned(out, panel.Name, plan);
    return Err();
  }
  return runPanelPlan(panel, document, plan, f, out);
}

}  // namespace vantorel
