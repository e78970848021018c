#include "panel/apply_plan.h"

#include <algorithm>
#include <set>

#include "panel/env_text.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

const json& environmentsOf(const json& document) {
  return member(member(document, "project"), "environments");
}

// The text of a document's environment lines.
std::string joinedLines(const json& lines) {
  std::string text;
  for (const json& line : lines.is_array() ? lines : json::array())
    text += (text.empty() ? "" : "\n") + str(line);
  return text;
}

// Whether an environment of a document holds something of its own beside
// its name and services.
bool holdsOwnFields(const json& environment) {
  return !str(member(environment, "description")).empty() || !member(environment, "env").empty();
}

// `wanted` as a panel whose projects have no environments can hold it: its
// "production" environment alone, without fields of its own; what is left
// out is noted in `notes`.
json fitToPanel(json wanted, std::vector<std::string>& notes) {
  json kept = json::array();
  for (const json& environment : environmentsOf(wanted)) {
    const std::string name = str(member(environment, "name"));
    if (name != "production") {
      notes.push_back("environment " + quote(name) + " left out: the panel's projects have no environments");
      continue;
    }
    if (holdsOwnFields(environment))
      notes.push_back("the description and variables of environment \"production\" left out: the panel's projects "
                      "have no environments");
    kept.push_back({{"name", name}, {"services", member(environment, "services")}});
  }
  wanted["project"]["environments"] = kept;
  return wanted;
}

// The order steps are carried out in: the project, environments, services,
// then removals of services and of environments.
int phaseOf(const PlanStep& step) {
  if (step.place.env.empty())
    return 0;
  if (step.action == StepAction::Remove)
    return step.place.service.empty() ? 4 : 3;
  return step.place.service.empty() ? 1 : 2;
}

PlanStep stepAt(StepAction action, const std::string& env, const json& service, json wanted) {
  PlanStep step;
  step.action = action;
  step.place = {env, str(member(service, "name")), str(member(service, "kind"))};
  step.wanted = std::move(wanted);
  return step;
}

PlanStep environmentStep(StepAction action, const std::string& env, json wanted) {
  PlanStep step;
  step.action = action;
  step.place.env = env;
  step.wanted = std::move(wanted);
  return step;
}

// The step that `d`, a difference in a member, belongs to in `steps`, added
// when there is none yet; `wanted` is the document of the thing changed.
PlanStep& updateStep(std::vector<PlanStep>& steps, const Difference& d, const json& wanted) {
  for (PlanStep& step : steps)
    if (step.action == StepAction::Update && step.place == d.place)
      return step;
  PlanStep step;
  step.place = d.place;
  step.wanted = wanted;
  steps.push_back(step);
  return steps.back();
}

// The document of the thing a difference `d` of `document` is in: the
// project, an environment or a service.
const json& holderOf(const json& document, const Difference& d) {
  static const json none;
  if (d.place.env.empty())
    return member(document, "project");
  for (const json& environment : environmentsOf(document)) {
    if (str(member(environment, "name")) != d.place.env)
      continue;
    if (d.place.service.empty())
      return environment;
    for (const json& service : member(environment, "services"))  // by reference: the caller keeps it
      if (str(member(service, "name")) == d.place.service && str(member(service, "kind")) == d.place.kind)
        return service;
  }
  return none;
}

// The steps of difference `d` of `wanted` from the panel's document; a
// panel without `environments` has the one environment of a project.
void addSteps(std::vector<PlanStep>& steps, const Difference& d, const json& wanted, bool prune, bool environments) {
  if (!d.field.empty()) {
    if (leftAsItIs(d))
      return;
    updateStep(steps, d, holderOf(wanted, d)).changes.push_back(d);
    return;
  }
  if (d.action == DiffAction::Add && !d.place.service.empty()) {
    steps.push_back(stepAt(StepAction::Create, d.place.env, d.after, d.after));
    return;
  }
  if (d.action == DiffAction::Add) {  // a new environment: its services are new too
    if (environments)
      steps.push_back(environmentStep(StepAction::Create, d.place.env, d.after));
    for (const json& service : list(member(d.after, "services")))
      steps.push_back(stepAt(StepAction::Create, d.place.env, service, service));
    return;
  }
  if (!prune)
    return;
  if (!d.place.service.empty()) {
    steps.push_back(stepAt(StepAction::Remove, d.place.env, d.before, json()));
    return;
  }
  for (const json& service : list(member(d.before, "services")))
    steps.push_back(stepAt(StepAction::Remove, d.place.env, service, json()));
  steps.push_back(environmentStep(StepAction::Remove, d.place.env, json()));
}

// The panel's record of service `name` of `kind` in environment `env`, or
// null.
json heldService(const ProjectState& target, const std::string& env, const std::string& kind,
                 const std::string& name) {
  for (const HeldService& held : target.services)
    if (held.service.env == env && held.service.kind == kind && str(member(held.record, "name")) == name)
      return held.record;
  return json();
}

// What of difference `d`, in a member of a service, the panel does not
// know (another version), as a note; "" when it knows all of it.
std::string unknownMember(const ProjectState& target, const Difference& d) {
  if (d.place.service.empty() || d.field.empty())
    return "";
  const json held = heldService(target, d.place.env, d.place.kind, d.place.service);
  if (held.is_null())
    return "";
  const std::string place = d.place.text();
  if (!knowsMember(held, d.field))
    return place + " " + d.field + " left out: the panel does not know it";
  if (d.recordMember.empty())
    return "";
  const json record = heldRecord(held, d.field, d.item, target.names);
  if (record.is_null() || record.contains(d.recordMember))
    return "";
  return place + " " + d.field + " " + d.recordMember + " left out: the panel does not know it";
}

// Note in `missing` each name `value` of reference `ref` that `names` lacks.
void checkNames(const Reference& ref, const json& value, const NameBook& names, const std::string& place,
                std::set<std::string>& missing) {
  const auto known = names.idByName.find(ref.list);
  for (const json& name : value.is_array() ? value : json::array({value})) {
    const std::string text = str(name);
    if (text.empty() || text.starts_with("id:"))
      continue;
    if (known == names.idByName.end() || !known->second.count(text))
      missing.insert(std::string(ref.list) + " " + quote(text) + " (" + place + ")");
  }
}

// Note in `missing` each name that `record` and its lists of records point
// at and `names` lacks.
void checkRecordNames(const json& record, const NameBook& names, const std::string& place,
                      std::set<std::string>& missing) {
  for (const Reference& ref : references())
    if (record.contains(ref.nameMember))
      checkNames(ref, record[ref.nameMember], names, place, missing);
  for (const auto& [key, value] : record.items())
    if (childListMember(key))
      for (const json& child : list(value))
        checkRecordNames(child, names, place, missing);
}

// Why `step` cannot be carried out for a hidden secret the panel does not
// hold, or "".
std::string unheldSecret(const Plan& plan, const PlanStep& step) {
  const std::string place = stepPlace(plan, step);
  if (step.action == StepAction::Create) {
    for (const auto& [key, value] : step.wanted.items()) {
      if (envTextMember(key)) {
        const std::string hidden = unheldHiddenKey(value, "");
        if (!hidden.empty())
          return place + ": " + key + " " + hidden + " is !secret and the panel holds no value for it";
      }
      if (key == "security")
        for (const json& user : list(value))
          if (isHiddenSecret(member(user, "password")))
            return place + ": the password of basic-auth user " + quote(str(member(user, "username"))) +
                   " is !secret and the panel holds none";
    }
    return "";
  }
  for (const Difference& d : step.changes) {
    if (d.action != DiffAction::Add)
      continue;
    const bool hiddenValue =
        isHiddenSecret(d.after) || (d.after.is_array() && std::any_of(d.after.begin(), d.after.end(), isHiddenSecret));
    if (envTextMember(d.field) && hiddenValue)
      return place + ": " + d.field + " " + d.item + " is !secret and the panel holds no value for it";
    if (d.field == "security" && isHiddenSecret(member(d.after, "password")))
      return place + ": the password of basic-auth user " + quote(d.item) + " is !secret and the panel holds none";
  }
  return "";
}

// Fails when a step names what the panel lacks or hides what it does not
// hold.
Err checkPlan(const Plan& plan, const NameBook& names) {
  std::set<std::string> missing;
  for (const PlanStep& step : plan.steps)
    if (step.action != StepAction::Remove && !step.place.service.empty())
      checkRecordNames(step.wanted, names, stepPlace(plan, step), missing);
  if (!missing.empty()) {
    std::string text;
    for (const std::string& name : missing)
      text += (text.empty() ? "" : ", ") + name;
    return Err("the panel has no " + text);
  }
  for (const PlanStep& step : plan.steps)
    if (const std::string why = unheldSecret(plan, step); !why.empty())
      return Err(why);
  return Err();
}

// What an update changes, field by field: "env (2 keys)", "domains (+1 -1)",
// "branch".
std::string changeSummary(const std::vector<Difference>& changes) {
  std::vector<std::string> fields;
  std::map<std::string, std::set<std::string>> keys;   // env texts: changed keys
  std::map<std::string, std::map<DiffAction, std::set<std::string>>> records;
  for (const Difference& d : changes) {
    if (std::find(fields.begin(), fields.end(), d.field) == fields.end())
      fields.push_back(d.field);
    if (envTextMember(d.field) && !d.item.empty())
      keys[d.field].insert(d.item);
    else if (childListMember(d.field) && !d.item.empty())
      records[d.field][d.recordMember.empty() ? d.action : DiffAction::Change].insert(d.item);
  }
  std::string text;
  for (const std::string& field : fields) {
    std::string part = field;
    if (keys.count(field))
      part += " (" + std::to_string(keys[field].size()) + (keys[field].size() == 1 ? " key)" : " keys)");
    if (records.count(field)) {
      std::string counts;
      for (const auto& [action, sign] : {std::pair{DiffAction::Add, "+"}, {DiffAction::Remove, "-"},
                                         {DiffAction::Change, "~"}})
        if (!records[field][action].empty())
          counts += (counts.empty() ? "" : " ") + std::string(sign) + std::to_string(records[field][action].size());
      part += " (" + counts + ")";
    }
    text += (text.empty() ? "" : ", ") + part;
  }
  return text;
}

}  // namespace

bool knowsMember(const json& held, const std::string& key) {
  const Reference* ref = referenceByNameMember(key);
  return held.contains(ref ? ref->idMember : key);
}

json heldRecord(const json& service, const std::string& listKey, const std::string& item, const NameBook& names) {
  for (const json& record : list(member(service, listKey))) {
    auto [held, err] = documentRecord(record, names, Secrets::Clear);
    if (!err && recordIdentity(listKey, held) == item)
      return record;
  }
  return json();
}

bool leftAsItIs(const Difference& d) {
  return d.action == DiffAction::Change && d.after.is_null();
}

std::string stepPlace(const Plan& plan, const PlanStep& step) {
  if (step.place.env.empty())
    return "project " + plan.project;
  if (step.place.service.empty())
    return "environment " + step.place.env;
  return step.place.text();
}

std::string stepLine(const Plan& plan, const PlanStep& step) {
  const std::string place = stepPlace(plan, step);
  const std::string what = step.place.service.empty() ? place : step.place.kind + " " + place;
  switch (step.action) {
    case StepAction::Create:
      return "+ create " + what;
    case StepAction::Remove:
      return "- remove " + what;
    case StepAction::Update:
      break;
  }
  return "~ update " + place + ": " + changeSummary(step.changes);
}

std::string planSummary(const Plan& plan) {
  StepCounts counts;
  for (const PlanStep& step : plan.steps)
    counts.add(step.action);
  return planSummary(counts);
}

std::string planSummary(const StepCounts& counts) {
  return "plan: " + std::to_string(counts.create) + " to create, " + std::to_string(counts.change) +
         " to change, " + std::to_string(counts.remove) + " to remove";
}

std::string envTextToSend(const json& lines, const std::string& current) {
  const std::vector<KeyedValues> held = envValues(current);
  std::map<std::string, size_t> used;  // hidden lines of each key so far
  std::string text;
  for (const EnvEntry& entry : envEntries(joinedLines(lines))) {
    std::vector<std::string> out = entry.lines;
    if (!entry.key.empty() && entry.value == kSecretPlaceholder)
      for (const auto& [key, values] : held)
        if (key == entry.key && used[key] < values.size())
          out = splitLines(key + "=" + values[used[key]++]);
    for (const std::string& line : out)
      text += (text.empty() ? "" : "\n") + line;
  }
  return text;
}

std::string unheldHiddenKey(const json& lines, const std::string& current) {
  const std::vector<KeyedValues> held = envValues(current);
  std::map<std::string, size_t> used;
  for (const EnvEntry& entry : envEntries(joinedLines(lines))) {
    if (entry.key.empty() || entry.value != kSecretPlaceholder)
      continue;
    size_t have = 0;
    for (const auto& [key, values] : held)
      if (key == entry.key)
        have = values.size();
    if (used[entry.key]++ >= have)
      return entry.key;
  }
  return "";
}

Result<Plan> makePlan(const ProjectState& target, const json& wanted, const std::string& project, bool prune) {
  Plan plan;
  plan.project = project;
  const json fitted = hasEnvironments(target) ? wanted : fitToPanel(wanted, plan.notes);
  json current = {{"project", {{"environments", json::array()}}}};
  std::vector<PlanStep> steps;
  if (target.project.is_null()) {
    PlanStep create;
    create.action = StepAction::Create;
    create.wanted = member(fitted, "project");
    steps.push_back(create);
  } else {
    auto [document, err] = documentOf(target.project, target.services, target.version, target.names,
                                      {project, "", Secrets::Clear});
    if (err)
      return {Plan(), err};
    current = std::move(document);
  }
  for (const Difference& d : diffDocuments(current, fitted, "")) {
    if (d.place.env.empty() && (target.project.is_null() || d.field == "tags")) {
      // A new project's own fields go with its creation; tags are not applied.
      if (!target.project.is_null() && d.after.is_array() && !d.after.empty())
        plan.notes.push_back("the project's tags left out: apply does not change tags");
      continue;
    }
    if (const std::string unknown = unknownMember(target, d); !unknown.empty()) {
      if (std::find(plan.notes.begin(), plan.notes.end(), unknown) == plan.notes.end())
        plan.notes.push_back(unknown);
      continue;
    }
    addSteps(steps, d, fitted, prune, hasEnvironments(target));
  }
  std::stable_sort(steps.begin(), steps.end(),
                   [](const PlanStep& a, const PlanStep& b) { return phaseOf(a) < phaseOf(b); });
  plan.steps = std::move(steps);
  if (Err err = checkPlan(plan, target.names))
    return {Plan(), err};
  return {plan, Err()};
}

}  // namespace vantorel
