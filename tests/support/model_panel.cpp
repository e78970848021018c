/*
 * Keeps a small panel in memory and answers a Panel's procedures from it, so what one request
 * creates or updates shows in the next. The constructor routes the project, environment, service
 * and service-record procedures to handle(), which sends POST requests to change() and answers
 * other methods from the stored state. Services lie in one flat table, tagged with "kind" and
 * "holder" (the id of their environment, or of their project in the older layout); projectOne()
 * puts them back into a tree and shown() strips the tags. newId(), projectOne(), findService(),
 * findChild() and change() take no lock and expect the caller to hold the mutex.
 */
#include "support/model_panel.h"

namespace fake {

namespace {

const char* const kKinds[] = {"application", "compose", "postgres", "mysql", "mariadb", "mongo", "redis"};

// The list of an environment that holds services of `kind`.
std::string listOf(const std::string& kind) {
  return kind == "application" ? "applications" : kind;
}

// The records of a service's lists and the procedures that make them:
// list, procedure prefix, id member.
struct ChildKind {
  // Three separate columns, because none follows from the others: the prefix "mounts" goes with
  // "mountId", while the list "backups" has the prefix "backup".
  const char* list;
  const char* prefix;
  const char* idMember;
};
const ChildKind kChildKinds[] = {{"domains", "domain", "domainId"},      {"mounts", "mounts", "mountId"},
                                 {"ports", "port", "portId"},            {"redirects", "redirects", "redirectId"},
                                 {"security", "security", "securityId"}, {"backups", "backup", "backupId"}};

// A new service record of `kind` with every member the panel keeps, as
// `newer` (environments) or older panels have them.
json templateOf(const std::string& kind, bool newer) {
  // The members put here also decide what create and update accept, since change() copies only
  // keys that the record already has. With `newer` false, for instance, a "networkIds" in the
  // input is dropped.
  json record = {{"name", ""}, {"appName", ""}, {"description", nullptr}, {"env", nullptr},
                 {"serverId", nullptr}, {"replicas", 1}, {"mounts", json::array()}};
  if (newer)
    record["networkIds"] = json::array();
  if (kind == "application") {
    for (const char* key : {"buildArgs", "dockerImage", "command", "registryId", "githubId", "repository",
                            "owner", "branch", "username", "password", "customGitUrl"})
      record[key] = nullptr;
    record["sourceType"] = "github";
    record["autoDeploy"] = true;
    if (newer)
      record["createEnvFile"] = true;
    for (const char* list : {"domains", "ports", "redirects", "security"})
      record[list] = json::array();
    return record;
  }
  if (kind == "compose") {
    // Besides having no replicas, compose gets no "ports", "redirects" or "security" list, so
    // creating such a record for it answers 404.
    record.erase("replicas");
    record["sourceType"] = "github";
    record["composeType"] = "docker-compose";
    record["composeFile"] = "";
    record["autoDeploy"] = true;
    record["domains"] = json::array();
    record["backups"] = json::array();
    return record;
  }
  for (const char* key : {"databaseName", "databaseUser", "databasePassword", "databaseRootPassword", "dockerImage",
                          "externalPort"})
    record[key] = nullptr;
  record["backups"] = json::array();
  return record;
}

// Where the data of a database of `kind` lives in its container (v0.30.2
// puts that of postgres 18 under a versioned path; the model keeps one).
std::string dataPathOf(const std::string& kind) {
  if (kind == "postgres")
    return "/var/lib/postgresql/data";
  if (kind == "mysql" || kind == "mariadb")
    return "/var/lib/mysql";
  return kind == "mongo" ? "/data/db" : "/data";
}

// `record` without the model's own bookkeeping.
json shown(json record) {
  record.erase("kind");
  record.erase("holder");
  return record;
}

}  // namespace

ModelPanel::ModelPanel(Panel& panel, std::string version, bool environments)
    : panel_(panel), version_(std::move(version)), environments_(environments) {
  panel_.on("settings.getDokployVersion", ok(version_));
  panel_.on("server.all", ok(json::array({{{"serverId", "s1"}, {"name", "edge-1"}}})));
  panel_.on("destination.all", ok(json::array({{{"destinationId", "ds1"}, {"name", "offsite"}}})));
  panel_.on("registry.all", ok(json::array({{{"registryId", "r1"}, {"registryName", "ghcr"}}})));
  panel_.on("sshKey.all", ok(json::array()));
  panel_.on("network.all", ok(json::array({{{"networkId", "nw1"}, {"name", "backend"}}})));
  panel_.on("gitProvider.getAll",
            ok(json::array({{{"gitProviderId", "gp1"}, {"name", "acme-github"}, {"github", {{"githubId", "gh1"}}}}})));
  std::vector<std::string> procs = {"project.all",        "project.one",        "project.create",
                                    "project.update",     "environment.create", "environment.update",
                                    "environment.remove"};
  for (const char* kind : kKinds)
    for (const char* verb : {".one", ".create", ".update", ".remove", ".delete", ".deploy"})
      procs.push_back(std::string(kind) + verb);
  for (const ChildKind& child : kChildKinds)
    for (const char* verb : {".create", ".update", ".remove", ".delete"})
      procs.push_back(std::string(child.prefix) + verb);
  // Each handler holds its own copy of `proc` and a bare `this`, so the model must outlive the
  // last request that the panel serves.
  for (const std::string& proc : procs)
    panel_.onCall(proc, [this, proc](const Recorded& request) { return handle(proc, request); });
}

// The next POST to `proc` answers 500 and changes nothing; that uses the mark up, so a retry goes
// through. Requests with other methods neither fail nor clear it.
void ModelPanel::failOnce(const std::string& proc) {
  std::lock_guard<std::mutex> lock(mutex_);
  failing_.insert(proc);
}

std::vector<std::string> ModelPanel::changes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changes_;
}

json ModelPanel::service(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [id, record] : services_)
    if (record["name"] == name)
      return shown(record);
  return nullptr;
}

json ModelPanel::service(const std::string& project, const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<std::string> holders;  // the project and its environments
  for (const json& held : projects_)
    if (held["name"] == project) {
      // Services are held by the project in the older layout and by an environment in the newer
      // one, so both sorts of id go into the set and one lookup serves both.
      holders.insert(held["projectId"].get<std::string>());
      for (const json& environment : held.value("environments", json::array()))
        holders.insert(environment["environmentId"].get<std::string>());
    }
  for (const auto& [id, record] : services_)
    if (record["name"] == name && holders.count(record["holder"].get<std::string>()))
      return shown(record);
  return nullptr;
}

json ModelPanel::serviceById(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = services_.find(id);
  return found == services_.end() ? json() : shown(found->second);
}

// Finds the service whose domain, mount or other record has this id, as with "domainId" and
// "domain7". `idMember` selects the list to search, so an unknown one gives null.
json ModelPanel::serviceHolding(const std::string& idMember, const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [serviceId, record] : services_)
    for (const ChildKind& child : kChildKinds)
      if (idMember == child.idMember && record.contains(child.list))
        for (const json& item : record[child.list])
          if (item.value(idMember, "") == id)
            return shown(record);
  return nullptr;
}

// One counter serves all prefixes, so a new project and its first environment may be "p1" and
// "e2".
std::string ModelPanel::newId(const std::string& prefix) {
  return prefix + std::to_string(++serial_);
}

void ModelPanel::addProject(const json& project) {
  std::lock_guard<std::mutex> lock(mutex_);
  // newId() is evaluated even when the project brings its own id, so adding a project always moves
  // the counter on.
  json stored = {{"projectId", project.value("projectId", newId("p"))},
                 {"name", project["name"]},
                 {"description", project.value("description", "")},
                 {"env", project.value("env", "")},
                 {"environments", json::array()}};
  auto keep = [&](const json& holder, const std::string& holderId) {
    for (const char* kind : kKinds)
      for (const json& record : holder.value(listOf(kind), json::array())) {
        // Starting from the template lets a seed name just a few members. Its id member
        // ("applicationId" for an application) must be there as a string, since it becomes the key
        // and get() throws otherwise. A later record with the same id replaces the earlier one.
        json full = templateOf(kind, environments_);
        full.update(record);
        full["kind"] = kind;
        full["holder"] = holderId;
        services_[full[std::string(kind) + "Id"].get<std::string>()] = full;
      }
  };
  if (!environments_) {
    // Absence of this member marks the older layout for other code, as when change() looks for a
    // project's environments.
    stored.erase("environments");
    keep(project, stored["projectId"]);
  }
  for (const json& environment : project.value("environments", json::array())) {
    json env = {{"environmentId", environment.value("environmentId", newId("e"))},
                {"name", environment["name"]},
                {"description", environment.value("description", "")},
                {"env", environment.value("env", "")}};
    keep(environment, env["environmentId"]);
    stored["environments"].push_back(env);
  }
  projects_.push_back(stored);
}

// Works on a copy and rebuilds the lists from the service table at each call, so they follow every
// change. Entries carry id and name alone; the full record comes from the kind's ".one" procedure.
// Each kind gets its list even when that is empty.
json ModelPanel::projectOne(const json& project) const {
  json out = project;
  auto fill = [this](json& holder, const std::string& holderId) {
    for (const char* kind : kKinds) {
      holder[listOf(kind)] = json::array();
      for (const auto& [id, record] : services_)
        if (record["kind"] == kind && record["holder"] == holderId)
          holder[listOf(kind)].push_back({{std::string(kind) + "Id", id}, {"name", record["name"]}});
    }
  };
  if (!environments_)
    fill(out, out["projectId"]);
  else
    for (json& environment : out["environments"])
      fill(environment, environment["environmentId"]);
  return out;
}

// An empty `kind` matches any. The pointer leads into the table itself, so writes through it
// change the model, and it is void once that service is erased.
json* ModelPanel::findService(const std::string& kind, const std::string& id) {
  auto found = services_.find(id);
  if (found == services_.end() || (!kind.empty() && found->second["kind"] != kind))
    return nullptr;
  return &found->second;
}

// `listKey` is set only on success. The result points into the list, so adding to that list or
// erasing from it can invalidate the pointer.
json* ModelPanel::findChild(const std::string& idMember, const std::string& id, std::string* listKey) {
  for (auto& [serviceId, record] : services_)
    for (const ChildKind& child : kChildKinds) {
      if (idMember != child.idMember || !record.contains(child.list))
        continue;
      for (json& item : record[child.list])
        if (item.value(idMember, "") == id) {
          *listKey = child.list;
          return &item;
        }
    }
  return nullptr;
}

Reply ModelPanel::handle(const std::string& proc, const Recorded& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (request.method == "POST") {
    // Logged before the failure check, so a POST that is made to fail appears in changes() too.
    changes_.push_back(proc);
    if (failing_.erase(proc))
      return status(500, R"({"message":"injected failure"})");
    return change(proc, request.bodyJSON());
  }
  if (proc == "project.all") {
    json all = json::array();
    for (const json& project : projects_)
      all.push_back(projectOne(project));
    return ok(all);
  }
  if (proc == "project.one") {
    for (const json& project : projects_)
      if (project["projectId"] == queryValue(request.query, "projectId"))
        return ok(projectOne(project));
    return status(404, R"({"message":"Project not found"})");
  }
  // "postgres.one" gives the kind "postgres" and the query member "postgresId"; an id that belongs
  // to another kind counts as not found.
  const std::string kind = proc.substr(0, proc.find('.'));
  if (const json* record = findService(kind, queryValue(request.query, kind + "Id")))
    return ok(shown(*record));
  return status(404, R"({"message":"not found"})");
}

// Applies one POST. `proc` is split at its first dot, so "mounts.create" has the prefix "mounts"
// and the verb "create"; projects and environments, then services, then the records in their lists
// are tried in turn.
Reply ModelPanel::change(const std::string& proc, const json& input) {
  const std::string prefix = proc.substr(0, proc.find('.'));
  const std::string verb = proc.substr(proc.find('.') + 1);
  if (proc == "project.create") {
    json project = {{"projectId", newId("p")}, {"name", input.value("name", "")},
                    {"description", input.value("description", "")}, {"env", input.value("env", "")}};
    // The older layout answers with the project itself; the newer one makes a production
    // environment along with it and answers with both.
    if (!environments_) {
      projects_.push_back(project);
      return ok(project);
    }
    project["environments"] = json::array({{{"environmentId", newId("e")},
                                           {"name", "production"},
                                           {"description", "Production environment"},
                                           {"env", ""}}});
    projects_.push_back(project);
    return ok({{"project", project}, {"environment", project["environments"][0]}});
  }
  if (prefix == "project" || prefix == "environment") {
    for (json& project : projects_) {
      if (prefix == "project" && project["projectId"] == input.value("projectId", "")) {
        for (const auto& [key, value] : input.items())
          if (project.contains(key))
            project[key] = value;
        return ok(true);
      }
      if (prefix != "environment" || !project.contains("environments"))
        continue;
      if (verb == "create" && project["projectId"] == input.value("projectId", "")) {
        json environment = {{"environmentId", newId("e")}, {"name", input.value("name", "")},
                            {"description", input.value("description", "")}, {"env", ""}};
        project["environments"].push_back(environment);
        return ok(environment);
      }
      json& environments = project["environments"];
      for (size_t i = 0; i < environments.size(); ++i) {
        if (environments[i]["environmentId"] != input.value("environmentId", ""))
          continue;
        if (verb == "remove")
          environments.erase(i);
        else
          for (const auto& [key, value] : input.items())
            if (environments[i].contains(key))
              environments[i][key] = value;
        return ok(true);
      }
    }
    return status(404, R"({"message":"not found"})");
  }
  for (const char* kind : kKinds) {
    if (prefix != kind)
      continue;
    const std::string idMember = prefix + "Id";
    if (verb == "create") {
      json record = templateOf(kind, environments_);
      const std::string id = newId(prefix.substr(0, 2));
      record[idMember] = id;
      record["kind"] = kind;
      record["holder"] = input.value(environments_ ? "environmentId" : "projectId", "");
      for (const auto& [key, value] : input.items())
        if (record.contains(key))
          record[key] = value;
      // newId() ran just before, so the suffix is the number in the id: with the counter at 4, a
      // postgres with appName "db" gets the id "po5", the appName "db-x5", the volume "db-x5-data"
      // and the mount "mounts6". This must follow the loop above, which would put the bare appName
      // back.
      record["appName"] = input.value("appName", "svc") + "-x" + std::to_string(serial_);
      // As the panel does, a new database mounts a data volume named after
      // its app name.
      if (kind != std::string("application") && kind != std::string("compose"))
        record["mounts"].push_back({{"mountId", newId("mounts")},
                                    {"type", "volume"},
                                    {"hostPath", nullptr},
                                    {"volumeName", record["appName"].get<std::string>() + "-data"},
                                    {"filePath", nullptr},
                                    {"content", nullptr},
                                    {"serviceType", kind},
                                    {"mountPath", dataPathOf(kind)},
                                    {idMember, id}});
      services_[id] = record;
      return ok(shown(record));
    }
    // Every verb but create needs an existing service; a deploy then answers true and changes
    // nothing.
    json* record = findService(kind, input.value(idMember, ""));
    if (!record)
      return status(404, R"({"message":"not found"})");
    // The id member is left alone because the table is keyed by it.
    if (verb == "update")
      for (const auto& [key, value] : input.items())
        if (record->contains(key) && key != idMember)
          (*record)[key] = value;
    // `record` dangles after the erase, so nothing below may use it.
    if (verb == "remove" || verb == "delete")
      services_.erase(input.value(idMember, ""));
    return ok(true);
  }
  for (const ChildKind& child : kChildKinds) {
    if (prefix != child.prefix)
      continue;
    if (verb == "create") {
      json* owner = nullptr;
      json item = input;
      // The owner is named by "serviceId", which fits any kind, or by a member such as
      // "applicationId"; the first that leads to a service wins.
      if (input.contains("serviceId"))
        owner = findService("", input.value("serviceId", ""));
      for (const char* kind : kKinds)
        if (!owner && input.contains(std::string(kind) + "Id"))
          owner = findService(kind, input.value(std::string(kind) + "Id", ""));
      if (!owner || !owner->contains(child.list))
        return status(404, R"({"message":"service not found"})");
      item.erase("serviceId");
      // The rest of the input is stored as sent, since these records have no template. The id is
      // drawn after the owner check, so a rejected create uses up no number.
      item[child.idMember] = newId(child.prefix);
      (*owner)[child.list].push_back(item);
      return ok(item);
    }
    std::string listKey;
    json* item = findChild(child.idMember, input.value(child.idMember, ""), &listKey);
    if (!item)
      return status(404, R"({"message":"not found"})");
    if (verb == "update") {
      // Unlike a service, a record also takes on members it did not have before.
      for (const auto& [key, value] : input.items())
        (*item)[key] = value;
      return ok(true);
    }
    // Erasing needs the array and an index, which the pointer from findChild() does not give, so
    // the record is searched for again. It was found a moment ago under the same lock, so the
    // search ends in the return.
    for (auto& [id, record] : services_)
      if (record.contains(listKey)) {
        json& items = record[listKey];
        for (size_t i = 0; i < items.size(); ++i)
          if (items[i].value(child.idMember, "") == input.value(child.idMember, "")) {
            items.erase(i);
            return ok(true);
          }
      }
  }
  if (verb == "deploy")
    return ok(true);
  return status(404, R"({"message":"no such procedure"})");
}

}  // namespace fake
