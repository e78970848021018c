/*
 * Flattens a panel's project tree into a list of services and looks single services up in it.
 * `projects` fetches the tree, `servicesOf` walks it without a request, and `services` joins the
 * two; `resolve` searches that list by name, and `one` fetches the full record of a service found.
 * Nothing is cached here, so each lookup fetches the projects again.
 */
#include "services/catalogue.h"

#include "core/api_client.h"
#include "core/readers.h"
#include "core/text.h"

// The order of the rows is the order in which an environment's services are listed. The kind
// strings also build id fields and procedure names, so they must match the panel's spelling.
const std::vector<KindRow>& kindTable() {
  static const std::vector<KindRow> rows = {
      {"applications", "application"}, {"compose", "compose"}, {"postgres", "postgres"}, {"mysql", "mysql"},
      {"mariadb", "mariadb"},          {"mongo", "mongo"},     {"redis", "redis"},
  };
  return rows;
}

// Whatever is not one of these two counts as a database, so a new row of another sort needs a case
// here.
bool isDB(const std::string& kind) {
  return kind != "application" && kind != "compose";
}

std::pair<std::vector<json>, Err> projects(const Panel& panel) {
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
    // `Env` is left empty for such a project below; otherwise it would get the project's own name.
    if (bare)
      envs.push_back(project);  // a project that carries the kind lists itself
    for (const json& env : envs) {
      for (const KindRow& row : kindTable()) {
        std::string kind = row.kind;
        for (const json& object : list(member(env, row.listKey))) {
          svc s;
          s.Project = str(member(project, "name"));
          s.ProjectID = str(member(project, "projectId"));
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

std::pair<std::vector<svc>, Err> services(const Panel& panel) {
  auto [list, err] = projects(panel);
  if (err)
    return {{}, err};
  return {servicesOf(list), Err()};
}

std::pair<svc, Err> resolve(const Panel& panel, const std::string& ref, const std::string& env) {
  // The first slash splits, so "shop/api/v2" means service "api/v2" of project "shop". An empty
  // service name is refused before any request.
  size_t slash = ref.find('/');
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
  // With no environment given, a match in production wins over its namesakes elsewhere; without
  // one there, several matches are an error rather than a guess.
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

std::pair<json, Err> one(const Panel& panel, const svc& service) {
  json answer;
  // The kind names both the procedure and its parameter: `redis` asks `redis.one` with `redisId`.
  Err err = get(panel, service.Kind + ".one", json{{service.Kind + "Id", service.ID}}, &answer, Target::Object);
  if (err)
    return {json(), err};
  return {answer, Err()};
}
