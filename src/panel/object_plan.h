#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "panel/apply_plan.h"
#include "panel/panel_objects.h"
#include "panel/panel_state.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// What making the panel's own objects match a whole-panel document takes.

// One step on one object: what is sent to which procedure.
struct ObjectStep {
  StepAction action = StepAction::Update;
  const ObjectKind* kind = nullptr;
  std::string name;
  const char* proc = nullptr;
  nlohmann::json input;
  // An update's changed members, in the kind's order.
  std::vector<std::string> fields;
};

struct ObjectPlan {
  std::vector<ObjectStep> steps;   // kind by kind, in `objectKinds` order
  std::vector<std::string> notes;  // what is left out, and why
};

// The plan that makes the objects of the panel, as `held` holds them,
// match those of `wanted`, a whole-panel document: objects the panel lacks
// created (named in the panel's organisation `organisation` where the kind
// needs one), objects whose members differ updated, and with `prune`
// objects the document lacks removed, of the kinds the document lists. A hidden secret (!secret) is never a
// difference; kinds the panel lacks, types it cannot make through its API
// and members its update does not take are noted and left out. Fails
// before any change when a new object hides a secret, naming the object
// and the member.
Result<ObjectPlan> makeObjectPlan(const PanelState& held, const nlohmann::json& wanted,
                                  const std::string& organisation, bool prune);

// "+ create destination s3-eu", "~ update notification ops: channel",
// "- remove registry ghcr".
std::string objectStepLine(const ObjectStep& step);

// Where `step` is: "destination s3-eu".
std::string objectPlace(const ObjectStep& step);

// Send `step` to `panel`. Fails with the panel's error.
Err runObjectStep(const Panel& panel, const ObjectStep& step);

}  // namespace vantorel
