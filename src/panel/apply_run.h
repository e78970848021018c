#pragma once

#include <functional>
#include <string>

#include "panel/apply_plan.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// How a plan is carried out, and where its results go.
struct PlanRun {
  // Deploy each service created or changed once every step is done.
  bool deploy = false;
  // Receives each result as it comes: "created application production/api",
  // "updated production/api", "generated a password for postgres
  // production/db (not shown)", and notes of what the panel does not know.
  std::function<void(const std::string&)> say;
};

// Carry out the steps of `plan` on `panel`, in order. Each step reads what
// it changes afresh, so a step that finds its change made makes none, and a
// second run after a failure finishes the job. A service's members go in one
// update of its kind; members the panel's record of that kind does not have
// (another version) are left out with a note. New databases without a
// password in the document get a generated one. Stops at the first step
// that fails, with "STEP: cause" (STEP as `stepPlace` words it) and how many
// of the steps were done; `done` counts the steps done.
Err runPlan(const Panel& panel, const Plan& plan, const PlanRun& run, size_t& done);

}  // namespace vantorel
