#include "panel/project_state.h"

#include "panel/api_client.h"
#include "panel/catalogue.h"
#include "panel/version.h"
#include "util/concurrency.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// `get` of `proc` with its error worded "PROC: cause".
Err read(const Panel& panel, const std::string& proc, const json& input, json* out, Expect expect = Expect::Any) {
  if (Err err = get(panel, proc, input, out, expect))
    return err.wrap(proc + ": ");
  return Err();
}

// `get` of list `proc` with `input` into `answer`; a list the panel refuses
// (an older panel without it, a role that may not read it) is no error and
// leaves `answer` as it was.
Err readList(const Panel& panel, const std::string& proc, const json& input, json& answer) {
  Err err = read(panel, proc, input, &answer);
  if (err.kind() == Failure::Refused)
    return Err();
  return err;
}

// Add the names of the networks of the panel's own server and of the
// servers `serverIds` to `book`: the panel lists one server's at a time.
Err addNetworks(const Panel& panel, const std::vector<std::string>& serverIds, NameBook& book) {
  std::vector<json> scopes = {json::object()};
  for (const std::string& id : serverIds)
    scopes.push_back({{"serverId", id}});
  for (const json& scope : scopes) {
    json networks;
    if (Err err = readList(panel, "network.all", scope, networks))
      return err;
    for (const json& network : list(networks))
      book.add("network", str(member(network, "networkId")), str(member(network, "name")));
  }
  return Err();
}

// Add the names of the git providers to `book`, under the id of the
// provider's own record (github, gitlab, gitea, bitbucket).
Err addGitProviders(const Panel& panel, NameBook& book) {
  json providers;
  if (Err err = readList(panel, "gitProvider.getAll", json::object(), providers))
    return err;
  for (const json& provider : list(providers))
    for (const char* kind : {"github", "gitlab", "gitea", "bitbucket"})
      book.add(kind, str(member(member(provider, kind), std::string(kind) + "Id")), str(member(provider, "name")));
  return Err();
}

// The book of names from the panel's lists; a list the panel refuses gives
// no names.
Result<NameBook> nameBook(const Panel& panel) {
  struct Source {
    const char* list;
    const char* proc;
    const char* idKey;
    const char* nameKey;
  };
  const Source sources[] = {{"server", "server.all", "serverId", "name"},
                            {"destination", "destination.all", "destinationId", "name"},
                            {"registry", "registry.all", "registryId", "registryName"},
                            {"sshKey", "sshKey.all", "sshKeyId", "name"}};
  NameBook book;
  std::vector<std::string> serverIds;
  for (const Source& source : sources) {
    json answer;
    if (Err err = readList(panel, source.proc, json::object(), answer))
      return {NameBook(), err};
    for (const json& item : list(answer)) {
      book.add(source.list, str(member(item, source.idKey)), str(member(item, source.nameKey)));
      if (source.idKey == std::string("serverId"))
        serverIds.push_back(str(member(item, source.idKey)));
    }
  }
  if (Err err = addNetworks(panel, serverIds, book))
    return {NameBook(), err};
  if (Err err = addGitProviders(panel, book))
    return {NameBook(), err};
  return {book, Err()};
}

}  // namespace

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
  if (Err e = read(panel, "project.one", json{{"projectId", ids[0]}}, &full, Expect::Object))
    return {json(), e};
  return {full, Err()};
}

Result<ProjectState> readProjectState(const Panel& panel, const std::string& name, const std::string& env) {
  ProjectState state;
  auto [version, unread] = panelVersion(panel);
  if (unread)
    return {ProjectState(), unread.wrap("settings.getDokployVersion: ")};
  state.version = str(version);
  auto [project, projectErr] = readProject(panel, name);
  if (projectErr)
    return {ProjectState(), projectErr};
  state.project = std::move(project);
  auto [names, namesErr] = nameBook(panel);
  if (namesErr)
    return {ProjectState(), namesErr};
  state.names = std::move(names);
  if (state.project.is_null())
    return {state, Err()};

  const std::vector<DocumentService> services = documentServices(state.project, env);
  state.records.resize(services.size());
  std::vector<Err> errs(services.size());
  forEachConcurrently(services.size(), panelParallel(), [&](size_t i) {
    const std::string& kind = services[i].kind;
    errs[i] = read(panel, kind + ".one", json{{kind + "Id", services[i].id}}, &state.records[i], Expect::Object);
  });
  for (const Err& err : errs)
    if (err)
      return {ProjectState(), err};
  return {state, Err()};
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
  if (!scope.env.empty() && selectedEnvironments(state.project, scope.env).empty())
    return {json(), Err("project " + quote(scope.project) + " has no environment " + quote(scope.env))};
  return documentOf(state.project, state.records, state.version, state.names, scope);
}

}  // namespace vantorel
