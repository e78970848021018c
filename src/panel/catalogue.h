#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "util/err.h"
#include "panel/registry.h"

namespace vantorel {

// One service of a panel's catalogue.
struct svc {
  std::string Project, ProjectID, Env, EnvID, Kind, ID, Name, AppName, Status;
  nlohmann::json Raw;  // the service's own object as the panel answered it
};

// One row of the kind table: the list key of an environment and the kind.
struct KindRow {
  const char* listKey;
  const char* kind;
};
// The seven service kinds in catalogue order.
const std::vector<KindRow>& kindTable();

// True when `status` is exactly "done" or "running".
bool isActive(const std::string& status);

// "active" or "inactive" by `isActive` of `status`.
std::string state(const std::string& status);

// True for the five database kinds (neither application nor compose).
bool isDB(const std::string& kind);

// The project objects of `panel` (GET project.all); empty with the error
// when the call failed.
Result<std::vector<nlohmann::json>> projects(const Panel& panel);

// The catalogue of `projectList`: project, environment, kind, panel order.
std::vector<svc> servicesOf(const std::vector<nlohmann::json>& projectList);

// The catalogue of `panel`: `projects`, then `servicesOf`. A project whose
// services come without names (panels that trim project.all) is read whole
// from project.one first, in its place; when that fails it is walked as
// project.all gave it.
Result<std::vector<svc>> services(const Panel& panel);

// The catalogue that `services` makes of `projectList`, the project objects
// of a project.all answer already in hand.
std::vector<svc> catalogueOf(const Panel& panel, std::vector<nlohmann::json> projectList);

// The one service that `ref` (PROJECT/SERVICE) names, preferring the
// environment "production" when `env` is empty and several match.
Result<svc> resolve(const Panel& panel, const std::string& ref, const std::string& env);

// The full record of `service` (GET KIND.one); null when the call failed or
// the panel answered null.
Result<nlohmann::json> serviceRecord(const Panel& panel, const svc& service);

// The panel's internal application name of `service`: its `AppName`, or,
// when the catalogue left that empty, "appName" of its full record (`one`),
// whose error is returned.
Result<std::string> appNameOf(const Panel& panel, const svc& service);

}  // namespace vantorel
