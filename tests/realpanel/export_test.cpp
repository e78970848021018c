// export against a project of the suite's own: an application with every
// kind of child record, a compose stack, a postgres service with a backup
// schedule and a redis service, made through `raw` and read back from the
// exported document.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

#include "realpanel/kit.h"
#include "realpanel/world.h"
#include "support/test_certs.h"

namespace realpanel {
namespace {

using fake::RunResult;

// `node` as JSON, every scalar a text, so documents compare with the
// helpers of the kit.
json fromYAML(const YAML::Node& node) {
  if (node.IsMap()) {
    json out = json::object();
    for (const auto& item : node)
      out[item.first.as<std::string>()] = fromYAML(item.second);
    return out;
  }
  if (node.IsSequence()) {
    json out = json::array();
    for (const auto& item : node)
      out.push_back(fromYAML(item));
    return out;
  }
  if (node.IsScalar())
    return node.Scalar();
  return json();
}

// The document of a run's YAML output; null (and a test failure) when it
// does not parse.
json parsed(const RunResult& r) {
  try {
    return fromYAML(YAML::Load(r.out));
  } catch (const YAML::Exception& e) {
    ADD_FAILURE() << "the document is no YAML: " << e.what() << "\n" << shown(r);
    return json();
  }
}

// The service `name` of environment `env` in `document`, or null.
json serviceIn(const json& document, const std::string& env, const std::string& name) {
  json environment = findBy(valueAt(document, {"project", "environments"}), "name", env);
  return findBy(valueAt(environment, {"services"}), "name", name);
}

// Print `text` up to its first line break as a note of the run.
void note(const std::string& text) {
  std::printf("[     NOTE ] %s\n", text.substr(0, text.find('\n')).c_str());
}

const std::string kComposeFile = "services:\n  web:\n    image: nginx:1.27-alpine\n";

// The project, made once for the cases below and removed after the last
// one, also when one fails.
class Export : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Tool tool;
    project_ = runTag() + "-export";
    json made = tool.raw("POST", "project.create", {{"name", project_}, {"description", "export of the suite"}});
    environments_ = made.contains("environment");
    projectId_ = textAt(made, environments_ ? std::vector<std::string>{"project", "projectId"}
                                            : std::vector<std::string>{"projectId"});
    ASSERT_FALSE(projectId_.empty()) << "project.create answered " << hide(made.dump());
    std::string production, staging;
    if (environments_) {
      production = textAt(made, {"environment", "environmentId"});
      staging = textAt(tool.raw("POST", "environment.create", {{"name", "staging"}, {"projectId", projectId_}}),
                       {"environmentId"});
      ASSERT_FALSE(production.empty() || staging.empty());
    }
    tagProject(tool);
    makeApplication(tool, production);
    makeCompose(tool, production);
    makePostgres(tool, production);
    // Redis lives in staging, so that each environment holds something.
    redisPassword_ = newSecret("redis");
    create(tool, "redis", "cache", environments_ ? staging : production,
           {{"appName", project_ + "-cache"}, {"databasePassword", redisPassword_}, {"dockerImage", "redis:7"}});
  }

  // Services go through their own procedures first: the project's removal
  // leaves their proxy files and middleware entries behind.
  static void TearDownTestSuite() {
    Tool tool;
    for (const std::string& name : copies_)
      if (std::string why = removeProjectNamed(tool, name); !why.empty())
        ADD_FAILURE() << "removing project " << name << ": " << why;
    for (auto it = services_.rbegin(); it != services_.rend(); ++it)
      if (std::string why = removeService(tool, it->first, it->second); !why.empty())
        ADD_FAILURE() << "removing " << it->first << " " << it->second << ": " << why;
    if (!projectId_.empty())
      if (std::string why = tool.attempt("POST", "project.remove", {{"projectId", projectId_}}); !why.empty())
        ADD_FAILURE() << "removing project " << project_ << ": " << why;
    if (!destinationId_.empty())
      if (std::string why = tool.attempt("POST", "destination.remove", {{"destinationId", destinationId_}});
          !why.empty())
        ADD_FAILURE() << "removing destination " << destinationId_ << ": " << why;
    if (!tagId_.empty())
      if (std::string why = tool.attempt("POST", "tag.remove", {{"tagId", tagId_}}); !why.empty())
        ADD_FAILURE() << "removing tag " << tagId_ << ": " << why;
  }

  // The panel keeps basic-auth users in its proxy's middleware file, which
  // only its installer makes (v0.30 refuses a user without it): start an
  // empty one where there is none. It stays, as no procedure removes it;
  // removing the application takes its entries out again.
  static void prepareMiddlewares(const Tool& tool) {
    if (!tool.raw("GET", "settings.readMiddlewareTraefikConfig").is_string())
      tool.raw("POST", "settings.updateMiddlewareTraefikConfig", {{"traefikConfig", kEmptyMiddlewares}});
  }


  // Create the service `name` of `kind` in environment `envId` (in the
  // project on a panel without environments) with `extra` in the input; its id.
  static std::string create(const Tool& tool, const std::string& kind, const std::string& name,
                            const std::string& envId, json extra = json::object()) {
    json input = std::move(extra);
    input["name"] = name;
    if (environments_)
      input["environmentId"] = envId;
    else
      input["projectId"] = projectId_;
    json answer = tool.raw("POST", kind + ".create", input);
    std::string id = textAt(answer, {kind + "Id"});
    if (id.empty()) {  // older panels answer true: find it in the project
      const std::string key = kind == "application" ? "applications" : kind;
      json project = tool.raw("GET", "project.one", {{"projectId", projectId_}});
      json services = environments_ ? valueAt(findBy(valueAt(project, {"environments"}), "environmentId", envId), {key})
                                    : valueAt(project, {key});
      id = textAt(findBy(services, "name", name), {kind + "Id"});
    }
    if (id.empty())
      ADD_FAILURE() << kind << " " << name << " was not created";
    else
      services_.emplace_back(kind, id);
    return id;
  }

  // Give the project a tag of its own, where the panel has tags (v0.30 on).
  static void tagProject(const Tool& tool) {
    std::string refusal;
    json tag = tool.rawOrRefusal("POST", "tag.create", {{"name", project_}, {"color", "#336699"}}, &refusal);
    tagId_ = textAt(tag, {"tagId"});
    if (tagId_.empty()) {
      note("tag.create refused (" + refusal + "): no tags checked");
      return;
    }
    tool.raw("POST", "tag.assignToProject", {{"projectId", projectId_}, {"tagId", tagId_}});
  }

  static void makeApplication(const Tool& tool, const std::string& envId) {
    const std::string id = create(tool, "application", "api", envId);
    if (id.empty())
      return;
    envValues_ = {newSecret("alpha"), newSecret("beta")};
    registryPassword_ = newSecret("registry");
    basicPassword_ = newSecret("basic");
    tool.raw("POST", "application.saveDockerProvider",
             {{"applicationId", id},
              {"dockerImage", "nginx:1.27-alpine"},
              {"username", "puller"},
              {"password", registryPassword_},
              {"registryUrl", ""}});
    tool.raw("POST", "application.saveEnvironment",
             {{"applicationId", id},
              {"env", "EXPORT_ALPHA=" + envValues_[0] + "\nEXPORT_BETA=" + envValues_[1]},
              {"buildArgs", ""},
              {"buildSecrets", ""},
              {"createEnvFile", true}});
    tool.raw("POST", "domain.create",
             {{"host", "api-" + project_ + ".test"},
              {"https", false},
              {"certificateType", "none"},
              {"port", 3000},
              {"path", "/"},
              {"stripPath", false},
              {"applicationId", id},
              {"domainType", "application"}});
    tool.raw("POST", "mounts.create",
             {{"type", "volume"},
              {"volumeName", project_ + "-data"},
              {"mountPath", "/data"},
              {"serviceId", id},
              {"serviceType", "application"}});
    tool.raw("POST", "mounts.create",
             {{"type", "file"},
              {"content", "listen 80;\nroot /srv;\n"},
              {"mountPath", "/etc/app.conf"},
              {"filePath", "app.conf"},
              {"serviceId", id},
              {"serviceType", "application"}});
    tool.raw("POST", "redirects.create",
             {{"regex", "^/old/(.*)"}, {"replacement", "/new/$1"}, {"permanent", true}, {"applicationId", id}});
    prepareMiddlewares(tool);
    tool.raw("POST", "security.create", {{"username", "keeper"}, {"password", basicPassword_}, {"applicationId", id}});
    tool.raw("POST", "port.create",
             {{"publishedPort", 18080},
              {"publishMode", "host"},
              {"targetPort", 3000},
              {"protocol", "tcp"},
              {"applicationId", id}});
  }

  static void makeCompose(const Tool& tool, const std::string& envId) {
    const std::string id =
        create(tool, "compose", "web", envId, {{"composeType", "docker-compose"}, {"sourceType", "raw"}});
    if (id.empty())
      return;
    tool.raw("POST", "compose.update", {{"composeId", id}, {"composeFile", kComposeFile}, {"sourceType", "raw"}});
    tool.raw("POST", "domain.create",
             {{"host", "web-" + project_ + ".test"},
              {"https", false},
              {"certificateType", "none"},
              {"port", 80},
              {"path", "/"},
              {"stripPath", false},
              {"composeId", id},
              {"serviceName", "web"},
              {"domainType", "compose"}});
  }

  // A destination named `destinationName_` on `tool`'s panel, stored only:
  // the panel does not reach its storage before a backup runs. Its id.
  static std::string makeDestination(const Tool& tool) {
    return textAt(tool.raw("POST", "destination.create",
                           {{"name", destinationName_},
                            {"provider", "Other"},
                            {"accessKey", "export-access"},
                            {"secretAccessKey", newSecret("storage")},
                            {"bucket", "vantorel-export"},
                            {"region", "us-east-1"},
                            {"endpoint", "http://127.0.0.1:9"},
                            {"additionalFlags", json::array()}}),
                  {"destinationId"});
  }

  static void makePostgres(const Tool& tool, const std::string& envId) {
    postgresPassword_ = newSecret("pg");
    const std::string id = create(tool, "postgres", "db", envId,
                                  {{"appName", project_ + "-db"},
                                   {"databaseName", "shop"},
                                   {"databaseUser", "shop"},
                                   {"databasePassword", postgresPassword_}});
    if (id.empty())
      return;
    destinationName_ = project_ + "-dest";
    destinationId_ = makeDestination(tool);
    if (destinationId_.empty())
      return;
    const std::string refusal = tool.attempt("POST", "backup.create",
                                             {{"schedule", "0 3 * * *"},
                                              {"enabled", true},
                                              {"prefix", "nightly"},
                                              {"destinationId", destinationId_},
                                              {"keepLatestCount", 5},
                                              {"database", "shop"},
                                              {"postgresId", id},
                                              {"databaseType", "postgres"}});
    backup_ = refusal.empty();
    if (!backup_)
      note("backup.create refused (" + refusal + "): the schedule is not checked");
  }

  // `vantorel export rp PROJECT` with `more` words after it.
  static RunResult exported(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"export", "rp", project_};
    args.insert(args.end(), more.begin(), more.end());
    return Tool().run(args);
  }

  // The secrets the suite set, each of which only --with-secrets may show.
  static std::vector<std::string> secrets() {
    return {envValues_.at(0), envValues_.at(1), registryPassword_, basicPassword_, postgresPassword_,
            redisPassword_};
  }

  // The environment that holds the redis service.
  static std::string redisEnv() { return environments_ ? "staging" : "production"; }

  static inline const std::string kEmptyMiddlewares = "http:\n  middlewares: {}\n";
  static inline std::string project_, projectId_, destinationId_, destinationName_, tagId_;
  static inline std::vector<std::pair<std::string, std::string>> services_;  // kind, id
  static inline std::vector<std::string> copies_;  // projects that apply and copy made
  static inline bool environments_ = true, backup_ = false;
  static inline std::vector<std::string> envValues_;
  static inline std::string registryPassword_, basicPassword_, postgresPassword_, redisPassword_;
};

TEST_F(Export, DocumentHoldsWhatWasSet) {
  RunResult r = exported();
  ASSERT_EQ(r.status, 0) << shown(r);
  EXPECT_EQ(r.err, "");
  const json document = parsed(r);
  EXPECT_EQ(textAt(document, {"format"}), "1");
  EXPECT_EQ(textAt(document, {"panel", "version"}), world().version);
  EXPECT_EQ(textAt(document, {"project", "name"}), project_);
  EXPECT_EQ(textAt(document, {"project", "description"}), "export of the suite");
  if (!tagId_.empty()) {
    EXPECT_EQ(valueAt(document, {"project", "tags"}), json::array({project_})) << shown(r);
  }

  const json api = serviceIn(document, "production", "api");
  ASSERT_TRUE(api.is_object()) << shown(r);
  EXPECT_EQ(textAt(api, {"kind"}), "application");
  EXPECT_EQ(textAt(api, {"sourceType"}), "docker");
  EXPECT_EQ(textAt(api, {"dockerImage"}), "nginx:1.27-alpine");
  EXPECT_EQ(textAt(api, {"username"}), "puller");
  EXPECT_EQ(textAt(api, {"password"}), "!secret");
  EXPECT_EQ(valueAt(api, {"env"}), json({"EXPORT_ALPHA=!secret", "EXPORT_BETA=!secret"}));
  const json domain = findBy(valueAt(api, {"domains"}), "host", "api-" + project_ + ".test");
  EXPECT_EQ(textAt(domain, {"port"}), "3000") << shown(r);
  const json volume = findBy(valueAt(api, {"mounts"}), "type", "volume");
  EXPECT_EQ(textAt(volume, {"volumeName"}), project_ + "-data");
  EXPECT_EQ(textAt(volume, {"mountPath"}), "/data");
  const json file = findBy(valueAt(api, {"mounts"}), "type", "file");
  EXPECT_EQ(textAt(file, {"mountPath"}), "/etc/app.conf");
  EXPECT_EQ(textAt(file, {"content"}), "listen 80;\nroot /srv;\n");
  EXPECT_EQ(valueAt(api, {"redirects"}),
            json::array({{{"permanent", "true"}, {"regex", "^/old/(.*)"}, {"replacement", "/new/$1"}}}));
  EXPECT_EQ(valueAt(api, {"security"}), json::array({{{"password", "!secret"}, {"username", "keeper"}}}));
  const json port = findBy(valueAt(api, {"ports"}), "publishedPort", "18080");
  EXPECT_EQ(textAt(port, {"targetPort"}), "3000") << shown(r);
  EXPECT_EQ(textAt(port, {"protocol"}), "tcp");

  const json web = serviceIn(document, "production", "web");
  EXPECT_EQ(textAt(web, {"kind"}), "compose") << shown(r);
  EXPECT_EQ(textAt(web, {"sourceType"}), "raw");
  EXPECT_EQ(textAt(web, {"composeFile"}), kComposeFile);
  const json webDomain = findBy(valueAt(web, {"domains"}), "host", "web-" + project_ + ".test");
  EXPECT_EQ(textAt(webDomain, {"serviceName"}), "web") << shown(r);
  EXPECT_EQ(textAt(webDomain, {"port"}), "80");

  const json db = serviceIn(document, "production", "db");
  EXPECT_EQ(textAt(db, {"kind"}), "postgres") << shown(r);
  EXPECT_EQ(textAt(db, {"databaseName"}), "shop");
  EXPECT_EQ(textAt(db, {"databaseUser"}), "shop");
  EXPECT_EQ(textAt(db, {"databasePassword"}), "!secret");
  if (backup_) {
    const json backup = findBy(valueAt(db, {"backups"}), "schedule", "0 3 * * *");
    EXPECT_EQ(textAt(backup, {"destination"}), destinationName_) << shown(r);
    EXPECT_EQ(textAt(backup, {"prefix"}), "nightly");
    EXPECT_EQ(textAt(backup, {"keepLatestCount"}), "5");
    EXPECT_EQ(textAt(backup, {"database"}), "shop");
  }

  const json cache = serviceIn(document, redisEnv(), "cache");
  EXPECT_EQ(textAt(cache, {"kind"}), "redis") << shown(r);
  EXPECT_EQ(textAt(cache, {"dockerImage"}), "redis:7");
  EXPECT_EQ(textAt(cache, {"databasePassword"}), "!secret");

  for (const std::string& secret : secrets())
    EXPECT_FALSE(has(r.out + r.err, secret)) << "a secret is in the document:\n" << shown(r);
}

TEST_F(Export, WithSecretsShowsThem) {
  RunResult r = exported({"--with-secrets"});
  ASSERT_EQ(r.status, 0) << shown(r);
  const json document = parsed(r);
  const json api = serviceIn(document, "production", "api");
  EXPECT_EQ(valueAt(api, {"env"}), json({"EXPORT_ALPHA=" + envValues_[0], "EXPORT_BETA=" + envValues_[1]}))
      << shown(r);
  EXPECT_EQ(textAt(api, {"password"}), registryPassword_);
  EXPECT_EQ(textAt(findBy(valueAt(api, {"security"}), "username", "keeper"), {"password"}), basicPassword_);
  EXPECT_EQ(textAt(serviceIn(document, "production", "db"), {"databasePassword"}), postgresPassword_);
  EXPECT_EQ(textAt(serviceIn(document, redisEnv(), "cache"), {"databasePassword"}), redisPassword_);
  EXPECT_FALSE(has(r.out, "!secret")) << shown(r);
}

TEST_F(Export, TwoExportsAreTheSameBytes) {
  RunResult first = exported();
  RunResult second = exported();
  EXPECT_EQ(first.status, 0) << shown(first);
  EXPECT_FALSE(first.out.empty());
  EXPECT_EQ(first.out, second.out);
}

// A project of a panel without environments is the one environment
// "production".
TEST_F(Export, EnvPicksOne) {
  struct Case {
    std::string env;
    std::vector<std::string> services;  // by name, in the document's order
  };
  const std::vector<Case> withEnvironments = {{"production", {"api", "web", "db"}}, {"staging", {"cache"}}};
  const std::vector<Case> without = {{"production", {"api", "web", "db", "cache"}}};
  const std::vector<Case>& cases = environments_ ? withEnvironments : without;
  for (const Case& c : cases) {
    RunResult r = exported({"--env", c.env});
    ASSERT_EQ(r.status, 0) << shown(r);
    const json environments = valueAt(parsed(r), {"project", "environments"});
    ASSERT_EQ(environments.size(), 1u) << shown(r);
    EXPECT_EQ(textAt(environments[0], {"name"}), c.env);
    std::vector<std::string> names;
    for (const json& service : valueAt(environments[0], {"services"}))
      names.push_back(textAt(service, {"name"}));
    EXPECT_EQ(names, c.services) << c.env;
  }
}

}  // namespace
}  // namespace realpanel

namespace realpanel {
namespace {

// `document` without what an applied copy cannot share with its source:
// the project's name and tags (apply leaves tags alone).
json withoutName(json document) {
  document["project"].erase("name");
  document["project"].erase("tags");
  return document;
}

// The project's document applied under another name is the same document;
// a second apply changes nothing; diff finds no difference until a
// variable changes on one side.
TEST_F(Export, AppliedUnderAnotherName) {
  Tool tool;
  const std::string copy = project_ + "-copy";
  copies_.push_back(copy);
  RunResult source = exported({"--with-secrets"});
  ASSERT_EQ(source.status, 0) << shown(source);
  const std::string file = tool.box().dir() + "/shop.yaml";
  std::ofstream(file) << source.out;

  // The api's named volume is the source's: that stops the panel before any
  // change, until sharing it is asked for.
  RunResult r = tool.run({"apply", "rp", file, "--project", copy});
  EXPECT_EQ(r.status, 1) << shown(r);
  EXPECT_TRUE(has(r.out, "  note: volume \"" + project_ + "-data\" of production/api is mounted by " + project_ +
                             (environments_ ? "/production" : "") + "/api too\n"))
      << shown(r);
  EXPECT_TRUE(findBy(tool.raw("GET", "project.all"), "name", copy).is_null()) << shown(r);
  r = tool.run({"apply", "rp", file, "--project", copy, "--share-volumes"});
  ASSERT_EQ(r.status, 0) << shown(r);
  EXPECT_TRUE(has(r.out, "  + create project " + copy + "\n")) << shown(r);
  RunResult back = tool.run({"export", "rp", copy, "--with-secrets"});
  ASSERT_EQ(back.status, 0) << shown(back);
  EXPECT_EQ(withoutName(parsed(back)), withoutName(parsed(source))) << shown(back);

  r = tool.run({"apply", "rp", file, "--project", copy});
  EXPECT_EQ(r.status, 0) << shown(r);
  EXPECT_TRUE(has(r.out, "  no changes\n")) << shown(r);

  const std::vector<std::string> envs =
      environments_ ? std::vector<std::string>{"production", "staging"} : std::vector<std::string>{"production"};
  for (const std::string& env : envs) {
    r = tool.run({"diff", "rp:" + project_, "rp:" + copy, "--env", env});
    EXPECT_EQ(r.status, 0) << env << ": " << shown(r);
  }

  // A variable changed on the copy: diff names its key, never its value.
  const json full = tool.raw("GET", "project.one", {{"projectId", textAt(findBy(tool.raw("GET", "project.all"),
                                                                                "name", copy), {"projectId"})}});
  const json holder = environments_ ? findBy(valueAt(full, {"environments"}), "name", "production") : full;
  const std::string api = textAt(findBy(valueAt(holder, {"applications"}), "name", "api"), {"applicationId"});
  const std::string changed = newSecret("changed");
  tool.raw("POST", "application.saveEnvironment",
           {{"applicationId", api},
            {"env", "EXPORT_ALPHA=" + changed + "\nEXPORT_BETA=" + envValues_[1]},
            {"buildArgs", ""},
            {"buildSecrets", ""},
            {"createEnvFile", true}});
  r = tool.run({"diff", "rp:" + project_, "rp:" + copy, "--env", "production"});
  EXPECT_EQ(r.status, 1) << shown(r);
  EXPECT_EQ(r.out, "~ production/api: env EXPORT_ALPHA value differs\n") << shown(r);
  EXPECT_FALSE(has(r.out + r.err, changed));
}

// A copy of a database on the panel it came from mounts the data volume
// the panel made for the copy, named after the copy's own app name, and
// none of the source's.
TEST_F(Export, ADatabaseCopyMountsNoVolumeOfTheSource) {
  Tool tool;
  const std::string source = project_ + "-vol", copy = source + "-copy";
  copies_.push_back(source);
  copies_.push_back(copy);
  const json made = tool.raw("POST", "project.create", {{"name", source}});
  tool.raw("POST", "postgres.create", inNewProject(made, {{"name", "db"},
                                                          {"appName", source + "-db"},
                                                          {"databaseName", "vol"},
                                                          {"databaseUser", "vol"},
                                                          {"databasePassword", newSecret("vol")}}));

  RunResult r = tool.run({"copy", "rp:" + source, "rp:" + copy, "--with-secrets"});
  ASSERT_EQ(r.status, 0) << shown(r);
  const json from = serviceRecordIn(tool, source, "postgres", "db");
  const json to = serviceRecordIn(tool, copy, "postgres", "db");
  std::set<std::string> sourceVolumes;
  for (const json& mount : valueAt(from, {"mounts"}))
    sourceVolumes.insert(textAt(mount, {"volumeName"}));
  sourceVolumes.erase("");
  ASSERT_FALSE(sourceVolumes.empty()) << hide(from.dump());
  std::set<std::string> copyVolumes;
  for (const json& mount : valueAt(to, {"mounts"}))
    if (const std::string volume = textAt(mount, {"volumeName"}); !volume.empty()) {
      copyVolumes.insert(volume);
      EXPECT_FALSE(sourceVolumes.count(volume)) << volume << " is the source's";
    }
  EXPECT_EQ(copyVolumes, std::set<std::string>({textAt(to, {"appName"}) + "-data"})) << hide(to.dump());

  r = tool.run({"copy", "rp:" + source, "rp:" + copy, "--with-secrets"});
  EXPECT_TRUE(has(r.out, "  no changes\n")) << shown(r);
}

// A copy to the other panel of the run (another version, up beside this
// one: REALPANEL_PEER_URL and REALPANEL_PEER_KEY) and back, each exported
// and compared with its source in what both versions hold.
TEST_F(Export, CopiedToAnotherVersionAndBack) {
  REALPANEL_NEEDS_PEER();
  const char* peerURL = std::getenv("REALPANEL_PEER_URL");
  const char* peerKey = std::getenv("REALPANEL_PEER_KEY");
  Tool tool;
  addSecret(peerKey);
  RunResult r = tool.run({"panel", "add", "peer", peerURL, "--key", peerKey});
  ASSERT_EQ(r.status, 0) << shown(r);
  const std::string there = project_ + "-there", back = project_ + "-back";
  copies_.push_back(back);
  // The other panel names the backup's destination as this one does; it
  // and what the copy makes there go at the end, whatever fails.
  struct OnThePeer {
    const std::string& project;
    TwoPanelTool peer{"peer"};
    std::string destinationId;
    OnThePeer(const std::string& name) : project(name) {}
    ~OnThePeer() {
      if (std::string why = removeProjectNamed(peer, project); !why.empty())
        ADD_FAILURE() << "removing project " << project << " on the other panel: " << why;
      if (!destinationId.empty())
        peer.attempt("POST", "destination.remove", {{"destinationId", destinationId}});
    }
  } there_{there};
  if (!destinationName_.empty())
    there_.destinationId = makeDestination(there_.peer);

  r = tool.run({"copy", "rp:" + project_, "peer:" + there, "--with-secrets"});
  EXPECT_EQ(r.status, 0) << shown(r);
  RunResult again = tool.run({"copy", "rp:" + project_, "peer:" + there, "--with-secrets"});
  EXPECT_TRUE(has(again.out, "  no changes\n")) << shown(again);
  // The api mounts the named volume of this project's api again.
  r = tool.run({"copy", "peer:" + there, "rp:" + back, "--with-secrets", "--share-volumes"});
  EXPECT_EQ(r.status, 0) << shown(r);
  // What came back holds every service of the production environment as
  // it was in what both versions keep (environments other than production
  // stay behind on a panel without them).
  RunResult source = exported({"--env", "production", "--with-secrets"});
  RunResult returned = tool.run({"export", "rp", back, "--env", "production", "--with-secrets"});
  ASSERT_EQ(returned.status, 0) << shown(returned);
  const json a = valueAt(parsed(source), {"project", "environments"})[0]["services"];
  const json b = valueAt(parsed(returned), {"project", "environments"})[0]["services"];
  ASSERT_EQ(a.size(), b.size()) << shown(returned);
  for (size_t i = 0; i < a.size(); ++i)
    for (const char* key : {"name", "kind", "env", "domains", "mounts", "redirects", "security", "dockerImage",
                            "composeFile", "databaseName", "databaseUser", "databasePassword"})
      EXPECT_EQ(valueAt(b[i], {key}), valueAt(a[i], {key})) << textAt(a[i], {"name"}) << " " << key;
}

// The objects of a whole panel (a destination that the project's database
// backs up to, an SSH key, a notification, a certificate) made here, exported
// with the whole panel, applied to the other version with the project's
// database, and read back there with their secrets and the backup pointing
// at the destination made there; a second apply changes nothing.
TEST_F(Export, WholePanelObjectsAppliedToTheOtherVersion) {
  REALPANEL_NEEDS_PEER();
  ASSERT_FALSE(destinationName_.empty());
  Tool tool;
  RunResult r = tool.run({"panel", "add", "peer", std::getenv("REALPANEL_PEER_URL"), "--key",
                          std::getenv("REALPANEL_PEER_KEY")});
  ASSERT_EQ(r.status, 0) << shown(r);
  TwoPanelTool peer("peer");
  const std::string keyName = project_ + "-key", hookName = project_ + "-hook", certName = project_ + "-cert";
  const std::string there = project_ + "-whole";

  // What this case makes goes at the end on both panels, whatever fails.
  struct Made {
    const Tool& here;
    const Tool& peer;
    const std::vector<std::pair<std::string, std::string>> lists = {
        {"sshKey", "sshKeyId"}, {"notification", "notificationId"}, {"certificates", "certificateId"}};
    std::vector<std::string> names;
    std::string project, destination;
    ~Made() {
      for (const Tool* tool : {&here, &peer})
        for (const auto& [prefix, idMember] : lists)
          for (const json& item : tool->raw("GET", prefix + ".all"))
            if (std::find(names.begin(), names.end(), textAt(item, {"name"})) != names.end())
              tool->attempt("POST", prefix + ".remove", {{idMember, textAt(item, {idMember})}});
      if (std::string why = removeProjectNamed(peer, project); !why.empty())
        ADD_FAILURE() << "removing project " << project << " on the other panel: " << why;
      const json made = findBy(peer.raw("GET", "destination.all"), "name", destination);
      if (made.is_object())
        peer.attempt("POST", "destination.remove", {{"destinationId", textAt(made, {"destinationId"})}});
    }
  } made{tool, peer, {}, {keyName, hookName, certName}, there, destinationName_};

  const json pair = tool.raw("POST", "sshKey.generate", {{"type", "ed25519"}});
  const std::string privateKey = textAt(pair, {"privateKey"});
  addSecret(privateKey);
  tool.raw("POST", "sshKey.create", {{"name", keyName}, {"description", "whole panel"},
                                     {"privateKey", privateKey}, {"publicKey", textAt(pair, {"publicKey"})},
                                     {"organizationId", world().organizationId}});
  const std::string webhook = "https://hooks.slack.test/services/" + newSecret("hook");
  tool.raw("POST", "notification.createSlack",
           {{"name", hookName}, {"webhookUrl", webhook}, {"channel", "#ops"}, {"appDeploy", false},
            {"appBuildError", true}, {"databaseBackup", true}, {"dokployBackup", false}, {"volumeBackup", false},
            {"dokployRestart", false}, {"dockerCleanup", false}, {"serverThreshold", false}});
  const std::string certKey = fake::newKey(fake::KeyKind::RSA);
  addSecret(certKey);
  const std::string domain = "whole-" + runTag() + ".test";
  const std::string cert = fake::newCert(certKey, fake::CertFields().cn(domain).dns({domain}));
  r = tool.run({"cert", "add", "rp", certName, "--cert", tool.box().writeFile("c.pem", cert), "--key",
                tool.box().writeFile("k.pem", certKey)});
  ASSERT_EQ(r.status, 0) << shown(r);

  // The whole panel, cut down to what this case made and the project's
  // database, under a name of its own.
  r = tool.run({"export", "rp", "--json", "--with-secrets"});
  ASSERT_EQ(r.status, 0) << shown(r);
  json whole = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(whole.is_object()) << shown(r);
  json document = {{"format", whole["format"]}, {"panel", whole["panel"]}};
  const std::vector<std::pair<std::string, std::string>> kept = {
      {"destinations", destinationName_}, {"sshKeys", keyName}, {"notifications", hookName},
      {"certificates", certName}};
  for (const auto& [list, name] : kept) {
    const json object = findBy(whole[list], "name", name);
    ASSERT_TRUE(object.is_object()) << list << " " << name << " not exported";
    document[list] = json::array({object});
  }
  json project = findBy(whole["projects"], "name", project_);
  ASSERT_TRUE(project.is_object());
  json production = findBy(project["environments"], "name", "production");
  production["services"] = json::array({findBy(production["services"], "name", "db")});
  project = {{"name", there}, {"environments", json::array({production})}};
  document["projects"] = json::array({project});
  const std::string file = tool.box().writeFile("whole.json", document.dump());

  r = tool.run({"apply", "peer", file, "--yes"});
  ASSERT_EQ(r.status, 0) << shown(r);
  EXPECT_TRUE(has(r.out, "  created destination " + destinationName_ + "\n")) << shown(r);
  EXPECT_TRUE(has(r.out, "  created ssh key " + keyName + "\n")) << shown(r);

  // Read back on the other version, secrets included.
  const json destination = findBy(peer.raw("GET", "destination.all"), "name", destinationName_);
  EXPECT_EQ(valueAt(destination, {"secretAccessKey"}),
            valueAt(findBy(whole["destinations"], "name", destinationName_), {"secretAccessKey"}));
  EXPECT_EQ(textAt(findBy(peer.raw("GET", "sshKey.all"), "name", keyName), {"privateKey"}), privateKey);
  const json hook = findBy(peer.raw("GET", "notification.all"), "name", hookName);
  EXPECT_EQ(textAt(hook, {"slack", "webhookUrl"}), webhook);
  EXPECT_EQ(textAt(findBy(peer.raw("GET", "certificates.all"), "name", certName), {"privateKey"}), certKey);
  RunResult back = peer.run({"export", "peer", there, "--json"});
  ASSERT_EQ(back.status, 0) << shown(back);
  const json db = findBy(valueAt(json::parse(back.out, nullptr, false), {"project", "environments"})[0]["services"],
                         "name", "db");
  EXPECT_EQ(textAt(valueAt(db, {"backups"})[0], {"destination"}), destinationName_) << shown(back);

  RunResult again = tool.run({"apply", "peer", file, "--yes"});
  EXPECT_EQ(again.status, 0) << shown(again);
  EXPECT_TRUE(has(again.out, "  no changes\n")) << shown(again);
}

}  // namespace
}  // namespace realpanel
