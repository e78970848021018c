// `deploy`: bring a docker-compose stack onto a panel in one step. Every
// thing is looked up by name before it is created, so a second run updates
// what the first one made.
#include "commands/commands.h"
#include "commands/domain_options.h"
#include "commands/repository_name.h"
#include "panel/api_client.h"
#include "panel/catalogue.h"
#include "panel/deployments.h"
#include "panel/domains.h"
#include "panel/env_text.h"
#include "util/dry_run.h"
#include "util/files.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The first project called `name`, null when there is none.
Result<json> findProject(const Panel& panel, const std::string& name) {
  auto [all, err] = projects(panel);
  if (err)
    return {json(), err};
  for (const json& p : all)
    if (str(member(p, "name")) == name)
      return {p, Err()};
  return {json(), Err()};
}

// The environment called `name`; without an --env option, the project's first
// environment stands in for a missing one. Null when none fits.
json pickEnvironment(const json& project, const std::string& name, bool envGiven) {
  std::vector<json> envs = list(member(project, "environments"));
  for (const json& e : envs)
    if (str(member(e, "name")) == name)
      return e;
  if (!envs.empty() && !envGiven)
    return envs[0];
  return json();
}

// The `%v` text of a fetch error: "<nil>" when there was none.
std::string errText(const Err& err) {
  return err ? err.text() : "<nil>";
}

// Panels from before environments list a project without "environments" and
// hang its services directly off it: the project is its own environment.
bool environmentless(const json& project) {
  return project.is_object() && !member(project, "environments").is_array();
}

// What one run made on the panel, so that a run failing before its
// deployment starts can take it away again.
struct Made {
  std::string projectId;  // the project this run created, "" when it was found
  std::string composeId;  // the compose service this run created
};

// `projectId` is set when this run had to create the project; a project that
// the panel accepted but does not list is removed again before the error.
Result<json> findOrCreateProject(const Panel& panel, const std::string& name, Made& made) {
  auto [project, err] = findProject(panel, name);
  if (err || !project.is_null())
    return {project, err};
  json answer;
  if (Err e = post(panel, "project.create", json{{"name", name}, {"description", "created by vantorel"}}, &answer))
    return {json(), e};
  // A dry run goes on with what the panel makes: a project with its
  // production environment.
  if (dryRun())
    return {json{{"name", name},
                 {"projectId", "(new project)"},
                 {"environments", json::array({{{"name", "production"}, {"environmentId", "(new environment)"}}})}},
            Err()};
  made.projectId = str(member(answer, "projectId"));
  if (made.projectId.empty())
    made.projectId = str(member(member(answer, "project"), "projectId"));
  auto [created, again] = findProject(panel, name);
  if (again || created.is_null())
    return {json(), Err("project " + quote(name) + " not found after create (" + errText(again) + ")")};
  made.projectId = str(member(created, "projectId"));
  return {created, Err()};
}

Result<json> findOrCreateEnvironment(const Panel& panel, const json& project, const std::string& projectName,
                                             const std::string& name, bool envGiven) {
  if (environmentless(project))
    return {project, Err()};
  json env = pickEnvironment(project, name, envGiven);
  if (env.is_null() && !list(member(project, "environments")).empty()) {
    if (Err e = post(panel, "environment.create", json{{"name", name}, {"projectId", member(project, "projectId")}}))
      return {json(), e};
    if (dryRun())
      return {json{{"name", name}, {"environmentId", "(new environment)"}}, Err()};
    auto [fresh, err] = findProject(panel, projectName);
    if (err || fresh.is_null())
      return {json(), Err("project vanished: " + errText(err))};
    env = pickEnvironment(fresh, name, envGiven);
  }
  if (env.is_null())
    return {json(), Err("no environment found in project " + quote(projectName) + " (panel too old?)")};
  return {env, Err()};
}

// The id of the compose service `name` in `env` (later duplicates win),
// created when missing.
// On a panel without environments (`bare`) `env` is the project itself and
// the service is created under its "projectId".
Result<std::string> findOrCreateCompose(const Panel& panel, const json& env, bool bare, const std::string& name,
                                                const Options& f, Made& made) {
  std::string id;
  for (const json& c : list(member(env, "compose")))
    if (str(member(c, "name")) == name)
      id = str(member(c, "composeId"));
  if (!id.empty())
    return {id, Err()};

  const char* parentKey = bare ? "projectId" : "environmentId";
  json body = {{"name", name},
               {parentKey, member(env, parentKey)},
               {"composeType", "docker-compose"},
               {"sourceType", f.text("file").empty() ? "git" : "raw"}};
  if (!f.text("server").empty())
    body["serverId"] = f.text("server");
  json answer;
  if (Err e = post(panel, "compose.create", body, &answer, Expect::Object))
    return {"", e};
  if (dryRun())
    return {"(new compose)", Err()};
  id = str(member(answer, "composeId"));
  if (id.empty()) {  // older panels answer without the new id: look it up
    auto [all, ignored] = services(panel);
    const std::string envID = str(member(env, "environmentId"));
    const std::string projectID = str(member(env, "projectId"));
    for (const svc& s : all)
      if (s.Kind == "compose" && s.Name == name && (bare ? s.ProjectID == projectID : s.EnvID == envID))
        id = s.ID;
  }
  if (id.empty())
    return {"", Err("compose created but id not returned")};
  made.composeId = id;
  return {id, Err()};
}

// The service's variables after --env-file and --set are merged in.
Result<std::string> mergedVariables(const Panel& panel, const svc& service, const Options& f) {
  std::string current = str(member(serviceRecord(panel, service).value, "env"));
  if (!f.text("env-file").empty()) {
    auto [content, err] = readLocalFile(f.text("env-file"), CauseCase::Lower);
    if (err)
      return {"", err};
    current = mergeEnv(current, envFileLines(content), {});
  }
  return {mergeEnv(current, f.all("set"), {}), Err()};
}

// The compose.update input: the source of this run (defaults included) and,
// when asked for, the merged variables.
Result<json> updateInput(const Panel& panel, const svc& service, const Options& f) {
  json input = {{"composeId", service.ID}};
  if (!f.text("file").empty()) {
    auto [content, err] = readLocalFile(f.text("file"), CauseCase::Lower);
    if (err)
      return {json(), err};
    input["sourceType"] = "raw";
    input["composeFile"] = content;
  } else {
    input["sourceType"] = "git";
    input["customGitUrl"] = f.text("repo");
    input["customGitBranch"] = f.textOr("branch", "main");
    input["composePath"] = f.textOr("compose-path", "./docker-compose.yml");
    input["autoDeploy"] = f.has("auto-deploy");
    if (!f.text("ssh-key-id").empty())
      input["customGitSSHKeyId"] = f.text("ssh-key-id");
  }
  if (!f.all("set").empty() || f.has("env-file")) {
    auto [env, err] = mergedVariables(panel, service, f);
    if (err)
      return {json(), err};
    input["env"] = env;
  }
  return {input, Err()};
}

// Attach --domain unless the service already has that host.
Err attachDomain(const Panel& panel, const svc& service, const Options& f) {
  const std::string host = f.text("domain");
  if (f.text("service").empty() || f.text("port").empty())
    return Err("--domain needs --service and --port");
  for (const json& d : list(member(serviceRecord(panel, service).value, "domains")))
    if (str(member(d, "host")) == host)
      return Err();
  auto [spec, misuse] = domainSpec(host, f, service);
  if (misuse)
    return misuse.wrap("domain: ");
  if (Err e = addDomain(panel, spec, service))
    return e.wrap("domain: ");
  return Err();
}

// Take away what this run made, when it made the project: the compose
// service first (a panel keeps a project that still holds services), then the
// project. `err` comes back, with what could not be removed added to it.
Err undo(const Panel& panel, const Made& made, const std::string& projectName, Err err) {
  if (made.projectId.empty())
    return err;
  // The run's own error stays what it was (its kind and status), with the
  // leftover told after it.
  auto leftOver = [&](const Err& e) {
    return err.withText(err.text() + "; project " + quote(projectName) + " made by this run was left on the panel (" +
                        e.text() + ")");
  };
  if (!made.composeId.empty())
    if (Err e = post(panel, "compose.delete", json{{"composeId", made.composeId}, {"deleteVolumes", false}}))
      return leftOver(e);
  if (Err e = post(panel, "project.remove", json{{"projectId", made.projectId}}))
    return leftOver(e);
  return err;
}

// Everything up to the start of the deployment; `where` receives the
// PROJECT/ENV/SERVICE (id ID) text of the result line.
Err configure(const Panel& panel, const Options& f, const std::string& name, const std::string& projectName, Made& made,
              svc& service, std::string& where) {
  const std::string envName = f.textOr("env", "production");
  auto [project, projectErr] = findOrCreateProject(panel, projectName, made);
  if (projectErr)
    return projectErr;
  auto [env, envErr] = findOrCreateEnvironment(panel, project, projectName, envName, f.has("env"));
  if (envErr)
    return envErr;
  const bool bare = environmentless(project);
  auto [id, composeErr] = findOrCreateCompose(panel, env, bare, name, f, made);
  if (composeErr)
    return composeErr;

  service.Project = projectName;
  service.Kind = "compose";
  service.ID = id;
  service.Name = name;

  auto [input, inputErr] = updateInput(panel, service, f);
  if (inputErr)
    return inputErr;
  if (Err e = post(panel, "compose.update", input))
    return e.wrap("compose.update: ");
  if (!f.text("domain").empty())
    if (Err e = attachDomain(panel, service, f))
      return e;
  // A project without environments is its own: PROJECT/SERVICE.
  const std::string envPart = bare ? "" : str(member(env, "name")) + "/";
  where = projectName + "/" + envPart + name + " (id " + id + ")";
  return Err();
}

}  // namespace

Err cmdDeploy(const Panel& panel, const Options& f, Report& out) {
  if (f.text("repo").empty() && f.text("file").empty())
    return Err("need --repo URL (or --file compose.yml)");
  std::string name = f.text("name");
  if (name.empty() && !f.text("repo").empty())
    name = nameFromRepo(f.text("repo"));
  if (name.empty())
    return Err("need --name with --file");
  const std::string projectName = f.textOr("project", name);

  Made made;
  svc service;
  std::string where;
  if (Err e = configure(panel, f, name, projectName, made, service, where))
    return undo(panel, made, projectName, e);
  if (f.has("no-deploy")) {
    out.done("configured " + where + ", not deployed");
    return Err();
  }
  const std::string previous = latestDeployID(panel, service);
  if (Err e = post(panel, "compose.deploy", json{{"composeId", service.ID}, {"title", "vantorel deploy"}}))
    return undo(panel, made, projectName, e);
  if (f.has("wait"))
    if (Err e = waitDeploy(panel, previous, std::chrono::seconds(f.number("timeout", 900)), service))
      return e;
  out.done("deployed " + where);
  return Err();
}

}  // namespace vantorel
