/*
 * Builds one project on the real panel before the first case and takes it down after the last.
 * SetUp fills the single World behind shared() in a fixed order: the project, its environments,
 * the services, then the domain. The helpers that make and find services read the project id and
 * the environments flag from that record, so both must be set first. Cases read it through world()
 * and leave undo steps with atEnd. TearDown runs those steps newest first, then removes the
 * services and finally the project, and keeps going when a step fails.
 */
#include "realpanel/world.h"

#include <random>

namespace realpanel {

namespace {

// Made on first use, so it does not depend on the order in which files are initialised. Callers
// outside this file get it as const through world().
World& shared() {
  static World w;
  return w;
}

std::vector<std::pair<std::string, std::function<std::string()>>>& undoList() {
  static std::vector<std::pair<std::string, std::function<std::string()>>> list;
  return list;
}

// The services of `kind` in environment `envId` of the world's project (in
// the project itself on a panel without environments), as project.all lists
// them.
json listed(const Tool& tool, const std::string& kind, const std::string& envId) {
  // The panel's project record uses the plural for applications only; "compose" and "postgres" are
  // looked up under the kind itself.
  const std::string key = kind == "application" ? "applications" : kind;
  json project = findBy(tool.raw("GET", "project.all"), "projectId", world().projectId);
  if (!world().environments)
    return valueAt(project, {key});
  return valueAt(findBy(valueAt(project, {"environments"}), "environmentId", envId), {key});
}

// Create a service of `kind` named `name` in environment `envId` (called
// `envName`) with the members of `extra` added to the input. On a panel
// without environments the service goes into the project (`envName` "").
Service create(const Tool& tool, const std::string& kind, const std::string& name, const std::string& envId,
               const std::string& envName, json extra = json::object()) {
  // The name and the place are written after `extra` is taken over, so they win over members of
  // the same name in it.
  json input = std::move(extra);
  input["name"] = name;
  if (world().environments)
    input["environmentId"] = envId;
  else
    input["projectId"] = world().projectId;
  json answer = tool.raw("POST", kind + ".create", input);
  if (!answer.is_object())  // older panels answer true: find the new service in its project
    answer = findBy(listed(tool, kind, envId), "name", name);
  // The id's member name follows from the kind, such as "composeId" for compose. An incomplete
  // answer is reported but still returned; SetUp stops later when it sees the failure.
  Service s{kind, textAt(answer, {kind + "Id"}), name, textAt(answer, {"appName"}), envName};
  if (s.id.empty() || s.appName.empty())
    ADD_FAILURE() << kind << ".create answered without id or appName";
  return s;
}

// A password for the suite's database service, never shown.
std::string newPassword() {
  std::mt19937 random(std::random_device{}());
  std::string out = "Pw-";
  for (int i = 0; i < 20; ++i)
    out += static_cast<char>('a' + random() % 26);
  return out;
}

// Remove `s` through the procedure of its kind; "" or why it failed.
std::string removeService(const Tool& tool, const Service& s) {
  // An empty id means that SetUp never got as far as this service, so there is nothing to remove
  // and no failure to report.
  if (s.id.empty())
    return "";
  // Postgres services go through "remove", the other kinds through "delete".
  const std::string proc = s.kind == "postgres" ? "postgres.remove" : s.kind + ".delete";
  json input = {{s.kind + "Id", s.id}};
  if (s.kind == "compose")
    input["deleteVolumes"] = false;
  return tool.attempt("POST", proc, input);
}

}  // namespace

std::string Service::ref() const {
  return world().project + "/" + name;
}

json Service::record(const Tool& tool) const {
  return tool.raw("GET", kind + ".one", {{kind + "Id", id}});
}

// stagingApi is left out where it was never made. Before SetUp has asked the panel, `environments`
// is still true and the list may hold services with empty ids, which removeService skips.
std::vector<const Service*> World::services() const {
  if (!environments)
    return {&api, &edge, &web, &db};
  return {&api, &edge, &web, &db, &stagingApi};
}

const World& world() {
  return shared();
}

json apiKeysOf(const Tool& tool) {
  // An answer without keys gives an empty array, so callers can loop over the result without a
  // check.
  json user = tool.raw("GET", "user.getBackups");
  return user.is_object() && user.contains("apiKeys") ? user["apiKeys"] : json::array();
}

void atEnd(const std::string& what, std::function<std::string()> undo) {
  undoList().emplace_back(what, std::move(undo));
}

void WorldEnvironment::SetUp() {
  World& w = shared();
  Tool tool;
  w.project = runTag();
  json version = tool.raw("GET", "settings.getDokployVersion");
  w.version = version.is_string() ? version.get<std::string>() : "";
  w.userId = textAt(tool.raw("GET", "user.get"), {"userId"});
  json organisations = tool.raw("GET", "organization.all");
  if (organisations.is_array() && !organisations.empty())
    w.organizationId = textAt(organisations[0], {"id"});
  // Checked before anything is created, so a key that the panel rejects leaves nothing behind.
  ASSERT_FALSE(w.version.empty() || w.userId.empty() || w.organizationId.empty())
      << "the panel does not answer with the kit's key";

  json made = tool.raw("POST", "project.create",
                       {{"name", w.project}, {"description", "made by the vantorel integration suite"}});
  // Panels with environments answer the project and its first environment;
  // older ones answer the project alone.
  w.environments = made.contains("environment");
  w.projectId = textAt(made, w.environments ? std::vector<std::string>{"project", "projectId"}
                                            : std::vector<std::string>{"projectId"});
  ASSERT_FALSE(w.projectId.empty()) << "project.create answered " << hide(made.dump());
  std::string production;
  if (w.environments) {
    production = "production";
    w.productionId = textAt(made, {"environment", "environmentId"});
    ASSERT_FALSE(w.productionId.empty()) << "project.create answered " << hide(made.dump());
    json staging = tool.raw("POST", "environment.create", {{"name", "staging"}, {"projectId", w.projectId}});
    w.stagingId = textAt(staging, {"environmentId"});
    ASSERT_FALSE(w.stagingId.empty());
  }

  w.api = create(tool, "application", "api", w.productionId, production);
  w.edge = create(tool, "application", "edge", w.productionId, production);
  w.web = create(tool, "compose", "web", w.productionId, production,
                 {{"composeType", "docker-compose"}, {"sourceType", "raw"}});
  const std::string password = newPassword();
  // Must come before the create call that sends the password.
  addSecret(password);
  w.db =
      create(tool, "postgres", "db", w.productionId, production,
             {{"appName", "db"}, {"databaseName", "shop"}, {"databaseUser", "shop"}, {"databasePassword", password}});
  if (w.environments)
    w.stagingApi = create(tool, "application", "api", w.stagingId, "staging");
  // create() reports trouble without stopping. This turns such a report into a fatal failure, so
  // no case runs on a half-made world.
  ASSERT_FALSE(::testing::Test::HasFailure());

  tool.raw("POST", "domain.create",
           {{"host", "edge-" + w.project + ".test"},
            {"https", false},
            {"certificateType", "none"},
            {"port", 80},
            {"path", "/"},
            {"stripPath", false},
            {"applicationId", w.edge.id},
            {"domainType", "application"}});
}

void WorldEnvironment::TearDown() {
  Tool tool;
  auto& list = undoList();
  // Reverse order, so what was made later goes before what it may depend on. A step that fails is
  // reported and the rest still run.
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (std::string why = it->second(); !why.empty())
      ADD_FAILURE() << "cleaning up " << it->first << ": " << why;
  list.clear();

  World& w = shared();
  for (const Service* s : w.services())
    if (std::string why = removeService(tool, *s); !why.empty())
      ADD_FAILURE() << "removing " << s->kind << " " << s->name << ": " << why;
  // Last, once the services are gone. The id is empty if SetUp stopped before the project was
  // made.
  if (!w.projectId.empty())
    if (std::string why = tool.attempt("POST", "project.remove", {{"projectId", w.projectId}}); !why.empty())
      ADD_FAILURE() << "removing project " << w.project << ": " << why;
}

}  // namespace realpanel
