/*
 * Reads one project of a panel into a ProjectState and turns that into a document. The reads run
 * in two concurrent rounds, because the service records need ids from the first round's answers.
 * Errors are then checked in a fixed order, whichever read failed first. A missing project is a
 * null value up to projectDocument, which turns it into an error.
 */
#include "panel/project_state.h"

#include <functional>

#include "panel/api_client.h"
#include "panel/catalogue.h"
#include "panel/name_reads.h"
#include "panel/version.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

// Finds the id by name in the project list, then asks for the full record by that id. No match
// gives a null json with success, so callers must test for null; two matches fail with "2 projects
// are named ..." instead of picking one.
Result<json> readProject(const Panel& panel, const std::string& name) {
  auto [all, err] = projects(panel);
  if (err)
    return {json(), err};
  std::vector<std::string> ids;
  for (const json& project : all)
    if (str(member(project, "name")) == name)
      ids.push_back(str(member(project, "projectId")));
  if (ids.empty())
    return {json(), Err()};
  if (ids.size() > 1)
    return {json(), Err(std::to_string(ids.size()) + " projects are named " + quote(name))};
  json full;
  if (Err e = readWorded(panel, "project.one", json{{"projectId", ids[0]}}, &full, Expect::Object))
    return {json(), e};
  return {full, Err()};
}

Result<ProjectState> readProjectState(const Panel& panel, const std::string& name, const std::string& env) {
  // What does not wait on anything is read at once: the version, the
  // project and the lists of names. A failure is reported in the order the
  // reads were once made one after another, whichever came first.
  Result<json> version, project;
  NameReads names(panel);
  std::vector<std::function<void()>> reads = {[&] { version = panelVersion(panel); },
                                              [&] { project = readProject(panel, name); }};
  for (auto& read : names.first())
    reads.push_back(std::move(read));
  sideBySide(reads);
  if (version.err)
    return {ProjectState(), version.err.wrap("settings.getDokployVersion: ")};
  if (project.err)
    return {ProjectState(), project.err};
  ProjectState state;
  state.version = str(version.value);
  state.project = std::move(project.value);

  // Then what needs those: the networks of each server, and the full
  // record of each service.
  if (!state.project.is_null())
    for (DocumentService& service : documentServices(state.project, env))
      state.services.push_back({std::move(service), json()});
  // One error slot per service, sized before the reads start: each read writes its own slot and
  // its own element of state.services, so neither vector may change size until sideBySide returns.
  std::vector<Err> errs(state.services.size());
  reads = names.second();
  // The index is captured by value, since the loop variable is gone when the reads run.
  for (size_t i = 0; i < state.services.size(); ++i)
    reads.push_back([&, i] { errs[i] = readServiceRecord(panel, state.services[i]); });
  sideBySide(reads);
  auto [book, bookErr] = names.book();
  if (bookErr)
    return {ProjectState(), bookErr};
  state.names = std::move(book);
  // The first failure in service order is reported, not the first to arrive.
  for (const Err& err : errs)
    if (err)
      return {ProjectState(), err};
  return {state, Err()};
}

Err readServiceRecord(const Panel& panel, HeldService& held) {
  const DocumentService& service = held.service;
  return readWorded(panel, service.kind + ".one", json{{service.kind + "Id", service.id}}, &held.record,
                    Expect::Object);
}

bool hasEnvironments(const ProjectState& state) {
  if (state.project.is_object())
    return member(state.project, "environments").is_array();
  // No project to look at: environments came with v0.26.
  for (const char* older : {"v0.24.", "v0.25.", "0.24.", "0.25."})
    if (state.version.starts_with(older))
      return false;
  return true;
}

Result<json> projectDocument(const Panel& panel, const DocumentScope& scope) {
  auto [state, err] = readProjectState(panel, scope.project, scope.env);
  if (err)
    return {json(), err};
  if (state.project.is_null())
    return {json(), Err("project " + quote(scope.project) + " not found")};
  // Checked apart from the services, since an environment that exists may hold none.
  if (!scope.env.empty() && selectedEnvironments(state.project, scope.env).empty())
    return {json(), Err("project " + quote(scope.project) + " has no environment " + quote(scope.env))};
  return documentOf(state.project, state.services, state.version, state.names, scope);
}

}  // namespace vantorel
