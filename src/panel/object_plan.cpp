#include "panel/object_plan.h"

#include <algorithm>

#include "panel/api_client.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The members of `object` (of `kind`) a document may hold, besides its
// name and type: the kind's, then its type's.
std::vector<std::string> membersOf(const ObjectKind& kind, const json& object) {
  std::vector<std::string> members(kind.members.begin(), kind.members.end());
  if (const ObjectVariant* variant = variantOf(kind, str(member(object, "type"))))
    members.insert(members.end(), variant->members.begin(), variant->members.end());
  return members;
}

bool isSecret(const ObjectKind& kind, const json& object, const std::string& key) {
  const std::vector<std::string> secrets = secretMembersOf(kind, object);
  return std::find(secrets.begin(), secrets.end(), key) != secrets.end();
}

// `value` as the panel takes member `key`: a secret that is not a text
// (a custom webhook's headers) comes back from its JSON text.
json sendable(const ObjectKind& kind, const json& object, const std::string& key, const json& value) {
  if (!value.is_string() || !isSecret(kind, object, key) || key != "headers")
    return value;
  json parsed = json::parse(value.get<std::string>(), nullptr, false);
  return parsed.is_discarded() ? value : parsed;
}

// The object of `held` named `name`, or nullptr.
const HeldObject* heldNamed(const ObjectKind& kind, const std::vector<HeldObject>& held, const std::string& name) {
  for (const HeldObject& object : held)
    if (str(member(object.record, kind.nameMember)) == name)
      return &object;
  return nullptr;
}

// Whether the panel's record of `held` (of `kind`) has member `key`, null
// or not: a panel of another version may not.
bool knows(const ObjectKind& kind, const HeldObject& held, const std::string& key) {
  if (held.record.contains(key) || held.full.contains(key))
    return true;
  return kind.typeMember && member(held.record, str(member(held.record, kind.typeMember))).contains(key);
}

// An object the panel holds of the kind and type of `wanted`, whose record
// tells which members the panel knows; nullptr when it holds none.
const HeldObject* sampleOf(const ObjectKind& kind, const std::vector<HeldObject>& held, const json& wanted) {
  for (const HeldObject& object : held)
    if (!kind.typeMember || str(member(object.record, kind.typeMember)) == str(member(wanted, "type")))
      return &object;
  return nullptr;
}

// The input that makes `wanted`: its members (but those that `sample`, an
// object of its kind on the panel, shows the panel does not know: noted in
// `notes`), the name under the kind's name member, and what creation needs
// beside. Fails when it hides a secret.
Result<json> createInput(const ObjectKind& kind, const json& wanted, const std::string& organisation,
                         const HeldObject* sample, std::vector<std::string>& notes) {
  json input = json::object();
  input[kind.nameMember] = objectName(wanted);
  for (const std::string& key : membersOf(kind, wanted)) {
    if (!wanted.contains(key))
      continue;
    if (sample && !knows(kind, *sample, key)) {
      notes.push_back(std::string(kind.kind) + " " + objectName(wanted) + " " + key +
                      " left out: the panel does not know it");
      continue;
    }
    if (isHiddenSecret(wanted[key]))
      return {json(), Err(std::string(kind.kind) + " " + quote(objectName(wanted)) + ": " + key +
                          " is !secret and the panel holds none")};
    input[key] = sendable(kind, wanted, key, wanted[key]);
  }
  for (const char* key : kind.falseUnlessGiven)
    if (!input.contains(key) && (!sample || knows(kind, *sample, key)))
      input[key] = false;
  if (kind.organisation && !organisation.empty())
    input["organizationId"] = organisation;
  if (const ObjectVariant* variant = variantOf(kind, str(member(wanted, "type"))))
    for (const auto& [key, value] : variant->createWith)
      input[key] = value;
  return {input, Err()};
}

// The ids an update of `object` names: the object's, and its type's own
// record's ("slackId").
void addIds(const ObjectKind& kind, const HeldObject& object, json& input) {
  input[kind.idMember] = member(object.record, kind.idMember);
  if (!kind.typeMember)
    return;
  const std::string type = str(member(object.record, kind.typeMember));
  input[type + "Id"] = member(member(object.record, type), type + "Id");
}

// The update step that makes `held` match `wanted`, with no fields when
// they match; notes what the panel's update does not take.
Result<ObjectStep> updateStep(const ObjectKind& kind, const HeldObject& held, const json& wanted,
                              std::vector<std::string>& notes) {
  ObjectStep step;
  step.kind = &kind;
  step.name = objectName(wanted);
  step.proc = updateProcOf(kind, wanted);
  auto [current, err] = objectDocument(kind, held.record, held.full, Secrets::Clear);
  if (err)
    return {ObjectStep(), err};
  const std::string place = std::string(kind.kind) + " " + quote(step.name);
  if (kind.typeMember && str(member(current, "type")) != str(member(wanted, "type"))) {
    notes.push_back(place + " is a " + str(member(current, "type")) + " " + kind.kind +
                    " on the panel: its type is not changed (remove it to make it anew)");
    return {step, Err()};
  }
  json input = json::object();
  input[kind.nameMember] = step.name;
  for (const std::string& key : membersOf(kind, wanted)) {
    if (!knows(kind, held, key)) {
      if (wanted.contains(key))
        notes.push_back(std::string(kind.kind) + " " + step.name + " " + key +
                        " left out: the panel does not know it");
      continue;
    }
    const json have = member(current, key);
    json want = wanted.contains(key) && !isHiddenSecret(wanted[key]) ? wanted[key] : have;
    want = sendable(kind, wanted, key, want);
    if (!want.is_null())
      input[key] = want;
    if (want == sendable(kind, wanted, key, have) || !wanted.contains(key))
      continue;
    if (std::find(kind.fixed.begin(), kind.fixed.end(), key) != kind.fixed.end()) {
      notes.push_back(place + ": " + key + " differs and the panel cannot change it (remove it to make it anew)");
      input.erase(key);
      continue;
    }
    step.fields.push_back(key);
  }
  for (const char* key : kind.fixed)
    input.erase(key);
  addIds(kind, held, input);
  step.input = std::move(input);
  return {step, Err()};
}

// Why objects of `kind` named `names` cannot be matched by name, where
// they are: two of one name; "" when they can.
std::string sameNames(const ObjectKind& kind, std::vector<std::string> names, const std::string& where) {
  std::sort(names.begin(), names.end());
  for (size_t i = 1; i < names.size(); ++i)
    if (names[i] == names[i - 1])
      return std::string(kind.list) + " " + where + ": several are named " + quote(names[i]) + ": rename all but one";
  return "";
}

// The steps of one kind.
Err planKind(const ObjectKind& kind, const std::vector<HeldObject>& held, const json& wanted,
             const std::string& organisation, bool prune, ObjectPlan& plan) {
  std::vector<json> objects = list(member(wanted, kind.list));
  std::vector<std::string> heldNames, wantedNames;
  for (const json& object : objects)
    wantedNames.push_back(objectName(object));
  // The panel's own twins matter only where the document names them, or
  // with --prune, which would take one of them away.
  for (const HeldObject& object : held) {
    const std::string name = str(member(object.record, kind.nameMember));
    if ((prune && wanted.contains(kind.list)) ||
        std::find(wantedNames.begin(), wantedNames.end(), name) != wantedNames.end())
      heldNames.push_back(name);
  }
  for (const std::string& why :
       {sameNames(kind, heldNames, "on the panel"), sameNames(kind, wantedNames, "in the document")})
    if (!why.empty())
      return Err(why);
  for (const json& object : objects) {
    const std::string name = objectName(object);
    const std::string place = std::string(kind.kind) + " " + quote(name);
    if (kind.typeMember && !variantOf(kind, str(member(object, "type")))) {
      plan.notes.push_back(place + ": unknown type " + quote(str(member(object, "type"))) + ": left out");
      continue;
    }
    const HeldObject* have = heldNamed(kind, held, name);
    if (!have && !createProcOf(kind, object)) {
      plan.notes.push_back(place + " is a " + str(member(object, "type")) +
                           " app: it is made in the panel's web page, not here");
      continue;
    }
    if (!have) {
      auto [input, err] = createInput(kind, object, organisation, sampleOf(kind, held, object), plan.notes);
      if (err)
        return err;
      ObjectStep step;
      step.action = StepAction::Create;
      step.kind = &kind;
      step.name = name;
      step.proc = createProcOf(kind, object);
      step.input = std::move(input);
      plan.steps.push_back(std::move(step));
      continue;
    }
    if (!updateProcOf(kind, object))
      continue;
    auto [step, err] = updateStep(kind, *have, object, plan.notes);
    if (err)
      return err;
    if (!step.fields.empty())
      plan.steps.push_back(std::move(step));
  }
  // Only a kind that the document lists, if empty, says what the panel
  // should not have: one it leaves out may be one its panel could not read.
  if (!prune || !wanted.contains(kind.list))
    return Err();
  for (const HeldObject& object : held) {
    const std::string name = str(member(object.record, kind.nameMember));
    if (std::any_of(objects.begin(), objects.end(), [&](const json& o) { return objectName(o) == name; }))
      continue;
    ObjectStep step;
    step.action = StepAction::Remove;
    step.kind = &kind;
    step.name = name;
    step.proc = kind.remove;
    step.input = json{{kind.idMember, member(object.record, kind.idMember)}};
    plan.steps.push_back(std::move(step));
  }
  return Err();
}

}  // namespace

Result<ObjectPlan> makeObjectPlan(const PanelState& held, const json& wanted, const std::string& organisation,
                                  bool prune) {
  ObjectPlan plan;
  for (const ObjectKind& kind : objectKinds()) {
    auto have = held.objects.find(kind.list);
    if (have == held.objects.end()) {
      if (!list(member(wanted, kind.list)).empty())
        plan.notes.push_back("the panel has no " + std::string(kind.list) + ": left out");
      continue;
    }
    if (Err err = planKind(kind, have->second, wanted, organisation, prune, plan))
      return {ObjectPlan(), err};
  }
  return {plan, Err()};
}

std::string objectPlace(const ObjectStep& step) {
  return std::string(step.kind->kind) + " " + step.name;
}

std::string objectStepLine(const ObjectStep& step) {
  if (step.action == StepAction::Create)
    return "+ create " + objectPlace(step);
  if (step.action == StepAction::Remove)
    return "- remove " + objectPlace(step);
  std::string fields;
  for (const std::string& field : step.fields)
    fields += (fields.empty() ? "" : ", ") + field;
  return "~ update " + objectPlace(step) + ": " + fields;
}

Err runObjectStep(const Panel& panel, const ObjectStep& step) {
  return post(panel, step.proc, step.input);
}

}  // namespace vantorel
