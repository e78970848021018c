#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "panel/document_diff.h"
#include "panel/project_state.h"
#include "util/err.h"

namespace vantorel {

// What making a panel's project match a document takes: the steps of a
// plan, worked out from the panel's project and the document before any
// change is made.

enum class StepAction { Create, Update, Remove };

// One step of a plan: a change to the project, to one environment or to
// one service.
struct PlanStep {
  StepAction action = StepAction::Update;
  // The project, one of its environments or one of their services.
  Place place;
  // What the document holds of it; null for a removal.
  nlohmann::json wanted;
  // An update's differences from the panel to the document.
  std::vector<Difference> changes;
};

struct Plan {
  std::string project;           // the project's name on the panel
  std::vector<PlanStep> steps;   // in the order they are carried out
  std::vector<std::string> notes;  // what the panel cannot hold, left out
};

// The plan that makes project `project` of the panel, as `target` holds it,
// match `wanted` (a document as `readDocument` gives it): the project and
// environments the panel lacks created, then services created or updated,
// then, with `prune`, services and environments the document lacks
// removed. A panel whose projects have no environments takes the document's
// "production" environment as the project; other environments, and what
// the production environment holds of its own, are left out with a note.
// Fails before any change when the document names a server, destination,
// registry, SSH key, git provider or network the panel lacks (naming each),
// and when a hidden secret (!secret) is all there is for a variable or a
// basic-auth password the panel does not hold.
Result<Plan> makePlan(const ProjectState& target, const nlohmann::json& wanted, const std::string& project,
                      bool prune);

// Whether difference `d` is one that apply leaves alone: a member (of a
// project, environment, service or record) that the document leaves out
// stays as the panel has it.
bool leftAsItIs(const Difference& d);

// Whether the panel's record `held` has the member that holds document
// member `key` (a reference by its id member): a panel of another version
// may not.
bool knowsMember(const nlohmann::json& held, const std::string& key);

// The record of list `list` of the panel's service record `service` that
// the document names `item` (`recordIdentity`), or null.
nlohmann::json heldRecord(const nlohmann::json& service, const std::string& list, const std::string& item,
                          const NameBook& names);

// The line of `step` in a printed plan: "+ create application
// production/api", "~ update production/api: env (2 keys), domains (+1)",
// "- remove redis production/cache", "+ create project shop".
std::string stepLine(const Plan& plan, const PlanStep& step);

// "plan: 3 to create, 1 to change, 0 to remove".
std::string planSummary(const Plan& plan);

// How many steps of each action a plan of several parts holds.
struct StepCounts {
  size_t create = 0, change = 0, remove = 0;
  void add(StepAction action) {
    ++(action == StepAction::Create ? create : action == StepAction::Remove ? remove : change);
  }
  size_t total() const { return create + change + remove; }
};
std::string planSummary(const StepCounts& counts);

// Where `step` is: "production/api" for a service, "environment staging",
// "project shop".
std::string stepPlace(const Plan& plan, const PlanStep& step);


// The text of an environment that a document holds as `lines`, with each
// hidden value (K=!secret) replaced by that key's value in `current`, the
// panel's text: its first value for the first hidden line of the key, and
// so on; a hidden key `current` lacks stays hidden.
std::string envTextToSend(const nlohmann::json& lines, const std::string& current);

// Whether `lines` (a document's environment text) hides a value that
// `current` does not hold: the first such key, or "".
std::string unheldHiddenKey(const nlohmann::json& lines, const std::string& current);

}  // namespace vantorel
