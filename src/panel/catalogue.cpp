/*
 * Turns the panel's nested answer of projects, environments and services into one flat list, and
 * finds single services in it. `services` fetches the projects, has nameless ones replaced by
 * their full records, and only then flattens them, because a lookup by name needs the names.
 * `resolve` searches that list, and the entry it returns carries the kind and id with which
 * `serviceRecord` asks for the full record. No answer is kept between calls, so each `resolve`
 * that gets past its syntax check reads the panel again.
 */
#include "panel/catalogue.h"

#include "panel/api_client.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

const std::vector<KindRow>& kindTable() {
  // The row order sets the order of services within an environment. The kind string also builds
  // member and procedure names, such as "mysqlId" and "mysql.one", so it must match the panel's
  // spelling.
  static const std::vector<KindRow> rows = {
      {"applications", "application"}, {"compose", "compose"}, {"postgres", "postgres"}, {"mysql", "mysql"},
      {"mariadb", "mariadb"},          {"mongo", "mongo"},     {"redis", "redis"},
  };
  return rows;
}

bool isActive(const std::string& status) {
  return status == "done" || status == "running";
}

std::string state(const std::string& status) {
  return isActive(status) ? "active" : "inactive";
}

bool isDB(const std::string& kind) {
  // Decided by exclusion: a kind that `kindTable` does not hold counts as a database too.
  return kind != "application" && kind != "compose";
}

Result<std::vector<json>> projects(const Panel& panel) {
  json answer;
  if (Err err = get(panel, "project.all", json::object(), &answer))
    return {{}, err};
  return {list(answer), Err()};
}

std::vector<svc> servicesOf(const std::vector<json>& projectList) {
  std::vector<svc> out;
  for (const json& project : projectList) {
    std::vector<json> envs = list(member(project, "environments"));
    bool bare = envs.empty();
    if (bare)
      envs.push_back(project);  // a project that carries the kind lists itself
    for (const json& env : envs) {
      for (const KindRow& row : kindTable()) {
        std::string kind = row.kind;
        for (const json& object : list(member(env, row.listKey))) {
          svc s;
          s.Project = str(member(project, "name"));
          s.ProjectID = str(member(project, "projectId"));
          // For a bare project `env` is the project itself, so its "name" would wrongly pass the
          // project's name off as an environment.
          s.Env = bare ? "" : str(member(env, "name"));
          s.EnvID = str(member(env, "environmentId"));
          s.Kind = kind;
          s.ID = str(member(object, kind + "Id"));
          s.Name = str(member(object, "name"));
          s.AppName = str(member(object, "appName"));
          s.Status = str(member(object, kind == "compose" ? "composeStatus" : "applicationStatus"));
          s.Raw = object;
          out.push_back(std::move(s));
        }
      }
    }
  }
  return out;
}

namespace {

// True when a service that the walk reads in `project` has no name: newer
// panels trim project.all that way (databases then carry only their id).
bool trimmed(const json& project) {
  // One nameless service is enough. A project without services gives false and so costs no further
  // request.
  for (const svc& s : servicesOf({project}))
    if (member(s.Raw, "name").is_null())
      return true;
  return false;
}

// Replace every trimmed project of `projectList` in place by its full
// record from project.one; a project whose record cannot be had stays as
// it is.
void complete(const Panel& panel, std::vector<json>& projectList) {
  for (json& project : projectList) {
    if (!trimmed(project))
      continue;
    json full;
    Err err = get(panel, "project.one", json{{"projectId", str(member(project, "projectId"))}}, &full, Expect::Object);
    // A null answer must not replace the project, or the services it already lists would vanish
    // from the catalogue.
    if (!err && full.is_object())
      project = std::move(full);
  }
}

}  // namespace

Result<std::vector<svc>> services(const Panel& panel) {
  auto [projectList, err] = projects(panel);
  if (err)
    return {{}, err};
  return {catalogueOf(panel, std::move(projectList)), Err()};
}

std::vector<svc> catalogueOf(const Panel& panel, std::vector<json> projectList) {
  complete(panel, projectList);
  return servicesOf(projectList);
}

Result<svc> resolve(const Panel& panel, const std::string& ref, const std::string& env) {
  size_t slash = ref.find('/');
  // The first slash divides the reference: "shop/api" gives project "shop" and service "api",
  // while "shop" and "shop/" are refused before any request.
  if (slash == std::string::npos || slash + 1 == ref.size())
    return {svc(), Err("service must be PROJECT/SERVICE, got " + quote(ref))};
  std::string project = ref.substr(0, slash), name = ref.substr(slash + 1);

  auto [all, err] = services(panel);
  if (err)
    return {svc(), err};
  std::vector<svc> candidates;
  for (const svc& s : all)
    if (s.Project == project && s.Name == name && (env.empty() || s.Env == env))
      candidates.push_back(s);
  // Production is preferred only among several matches; a service found only in "staging" is
  // returned below without `env` being given.
  if (candidates.size() > 1 && env.empty())
    for (const svc& s : candidates)
      if (s.Env == "production")
        return {s, Err()};
  if (candidates.size() == 1)
    return {candidates[0], Err()};
  if (candidates.size() > 1)
    return {svc(), Err(quote(ref) + " is ambiguous across environments; use --env")};
  return {svc(), Err("service " + quote(ref) + " not found")};
}

Result<json> serviceRecord(const Panel& panel, const svc& service) {
  json answer;
  Err err = get(panel, service.Kind + ".one", json{{service.Kind + "Id", service.ID}}, &answer, Expect::Object);
  if (err)
    return {json(), err};
  return {answer, Err()};
}

Result<std::string> appNameOf(const Panel& panel, const svc& service) {
  // The catalogue's own value saves a request.
  if (!service.AppName.empty())
    return {service.AppName, Err()};
  auto [record, err] = serviceRecord(panel, service);
  if (err)
    return {"", err};
  return {str(member(record, "appName")), Err()};
}

}  // namespace vantorel
