#include "panel/project_state.h"

#include <functional>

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

// Run `reads`, which do not wait on one another, side by side within the
// panel's request limit; each writes only what is its own.
void sideBySide(const std::vector<std::function<void()>>& reads) {
  forEachConcurrently(reads.size(), panelParallel(), [&](size_t i) { reads[i](); });
}

// A list of the panel that names things, and what its read gave: each item
// is the name `nameKey` of the id `idKey` in the book's list `list` (see
// `NameBook`).
struct NameList {
  NameList(const char* bookList, const char* procedure, const char* idMember, const char* nameMember,
           json given = json::object())
      : list(bookList), proc(procedure), idKey(idMember), nameKey(nameMember), input(std::move(given)) {}

  const char* list;
  const char* proc;
  const char* idKey;
  const char* nameKey;
  json input;
  json answer;
  Err err;
};

// The lists of names that a panel answers at once; the networks of other
// servers come after the server list (the panel lists one server's at a
// time). The git providers are read on their own (`addGitProviders`).
std::vector<NameList> firstNameLists() {
  return {{"server", "server.all", "serverId", "name"},
          {"destination", "destination.all", "destinationId", "name"},
          {"registry", "registry.all", "registryId", "registryName"},
          {"sshKey", "sshKey.all", "sshKeyId", "name"},
          {"network", "network.all", "networkId", "name"}};
}

// The network lists of the servers of `servers`, the server list as read.
std::vector<NameList> serverNetworkLists(const NameList& servers) {
  std::vector<NameList> lists;
  for (const json& server : list(servers.answer))
    lists.emplace_back("network", "network.all", "networkId", "name", json{{"serverId", str(member(server, "serverId"))}});
  return lists;
}

// The read of `names` into itself.
std::function<void()> readOf(const Panel& panel, NameList& names) {
  return [&panel, &names] { names.err = readList(panel, names.proc, names.input, names.answer); };
}

// Add the names of `lists` to `book`, in order; fails with the first
// list's error.
Err addNames(const std::vector<NameList>& lists, NameBook& book) {
  for (const NameList& names : lists) {
    if (names.err)
      return names.err;
    for (const json& item : list(names.answer))
      book.add(names.list, str(member(item, names.idKey)), str(member(item, names.nameKey)));
  }
  return Err();
}

// Add the names of the git providers of `providers`, as read, to `book`,
// under the id of the provider's own record (github, gitlab, gitea,
// bitbucket).
void addGitProviders(const json& providers, NameBook& book) {
  for (const json& provider : list(providers))
    for (const char* kind : {"github", "gitlab", "gitea", "bitbucket"})
      book.add(kind, str(member(member(provider, kind), std::string(kind) + "Id")), str(member(provider, "name")));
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
  // What does not wait on anything is read at once: the version, the
  // project and the lists of names. A failure is reported in the order the
  // reads were once made one after another, whichever came first.
  Result<json> version, project;
  std::vector<NameList> names = firstNameLists();
  json providers;
  Err providersErr;
  std::vector<std::function<void()>> reads = {
      [&] { version = panelVersion(panel); },
      [&] { project = readProject(panel, name); },
      [&] { providersErr = readList(panel, "gitProvider.getAll", json::object(), providers); }};
  for (NameList& nameList : names)
    reads.push_back(readOf(panel, nameList));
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
  std::vector<NameList> networks = names.front().err ? std::vector<NameList>() : serverNetworkLists(names.front());
  const std::vector<DocumentService> services =
      state.project.is_null() ? std::vector<DocumentService>() : documentServices(state.project, env);
  state.records.resize(services.size());
  std::vector<Err> errs(services.size());
  reads.clear();
  for (NameList& nameList : networks)
    reads.push_back(readOf(panel, nameList));
  for (size_t i = 0; i < services.size(); ++i)
    reads.push_back([&, i] {
      const std::string& kind = services[i].kind;
      errs[i] = read(panel, kind + ".one", json{{kind + "Id", services[i].id}}, &state.records[i], Expect::Object);
    });
  sideBySide(reads);
  if (Err err = addNames(names, state.names))
    return {ProjectState(), err};
  if (Err err = addNames(networks, state.names))
    return {ProjectState(), err};
  if (providersErr)
    return {ProjectState(), providersErr};
  addGitProviders(providers, state.names);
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
