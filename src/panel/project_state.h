#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "panel/project_document.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// A project as a panel holds it: what a document is made of, and what
// changing it needs (the ids).
struct ProjectState {
  std::string version;            // settings.getDokployVersion
  nlohmann::json project;         // project.one; null when there is no such project
  std::vector<HeldService> services;  // each of `documentServices` with its KIND.one
  NameBook names;
};

// The project named `name` of `panel` with its services that `env` selects
// ("" for all), read from the panel: its version, project.all then
// project.one, the full record of each service (KIND.one) and the lists that
// name references. Fails with the panel's error of any of those reads,
// worded "PROC: cause" (a list the panel refuses gives no names), and when
// several projects have that name; no project of that name is no error.
Result<ProjectState> readProjectState(const Panel& panel, const std::string& name, const std::string& env);

// The full record of `held`'s service (KIND.one) into its record; fails
// with the panel's error worded "KIND.one: cause".
Err readServiceRecord(const Panel& panel, HeldService& held);

// The project.one answer of the one project of `panel` named `name` (after
// project.all), null when there is none; fails as `readProjectState` does.
Result<nlohmann::json> readProject(const Panel& panel, const std::string& name);

// Whether the panel of `state` keeps its projects' services in
// environments: its project lists them, or, without a project, its version
// is v0.26 or newer.
bool hasEnvironments(const ProjectState& state);

// The document of the project that `scope` names on `panel`: the panel's
// project as `readProjectState` reads it. Shown secrets are sealed under
// VANTOREL_PASSPHRASE when it is set. Fails with the panel's error of any of
// those reads, worded "PROC: cause" (a list of names the panel refuses
// leaves those references as "id:ID"), when no project or
// several have that name, and when `scope.env` names no environment. A
// project without environments (older panels) is one environment named
// "production".
Result<nlohmann::json> projectDocument(const Panel& panel, const DocumentScope& scope);

}  // namespace vantorel
