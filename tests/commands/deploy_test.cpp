// `deploy` end to end against a fake panel that keeps what it is told, so a
// second run meets what the first one created. The name a repository gives
// and the reading of an env file are tested on their own in
// tests/commands/repository_name_test.cpp and tests/panel/env_text_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "support/panel_fixture.h"

namespace {

using json = nlohmann::json;
using fake::Recorded;
using fake::RunResult;
using fake::Sandbox;
using Log = std::vector<std::string>;

// Which panel the fake plays.
enum class Era {
  // The era decides two things in the fake: the shape project.create stores and answers, and which
  // parent id compose.create looks up. The other handlers work from the shape of the stored
  // project, so they need no era check.
  Environments,  // v0.26 and later: services belong to an environment of the project
  Projects,      // v0.24: no environments; services belong to the project itself
};

// A panel that stores projects, environments, compose services, their
// domains and deployments the way the real one does, by id.
class StatefulPanel : public fake::PanelFixture {
 public:
  // Each handler captures this and works on projects_, so state set up here carries over from one
  // run to the next. A test that wants a fixed reply calls panel.on after construction, which puts
  // that reply in place of the stateful handler.
  explicit StatefulPanel(json projects = json::array(), Era era = Era::Environments)
      : projects_(std::move(projects)), era_(era) {
    handle("project.all", [this](const json&) { return fake::ok(projects_); });
    // A new project starts with one environment, "production", holding an empty compose list. On
    // an empty panel this gives p1 and e1, since each prefix has its own counter. The era without
    // environments gets a flat record with no "environments" key, which is what marks it for
    // holdersOf.
    handle("project.create", [this](const json& in) {
      if (era_ == Era::Projects) {  // answers the project, which lists its services itself
        projects_.push_back({{"projectId", nextID("p")}, {"name", in.value("name", "")}, {"compose", json::array()}});
        return fake::ok(projects_.back());
      }
      json env = fake::environment(nextID("e"), "production", {{"compose", json::array()}});
      projects_.push_back(fake::project(nextID("p"), in.value("name", ""), json::array({env})));
      return fake::ok({{"project", projects_.back()}, {"environment", env}});
    });
    handle("project.remove", [this](const json& in) {
      for (auto it = projects_.begin(); it != projects_.end(); ++it)
        if ((*it)["projectId"] == in["projectId"]) {
          // Erasing invalidates the iterator, so the handler must return here and not go on with
          // the loop.
          projects_.erase(it);
          return fake::ok(true);
        }
      return fake::status(404, "no such project");
    });
    // Looks under both kinds of holder, so one handler serves both eras. Domains and deployments
    // recorded for the service are left behind, but nextID never hands out a number twice, so a
    // later service cannot inherit them.
    handle("compose.delete", [this](const json& in) {
      for (json& p : projects_)
        for (json* holder : holdersOf(p))
          if (holder->contains("compose"))
            for (auto it = (*holder)["compose"].begin(); it != (*holder)["compose"].end(); ++it)
              if ((*it)["composeId"] == in["composeId"]) {
                (*holder)["compose"].erase(it);
                return fake::ok(true);
              }
      return fake::status(404, "no such compose");
    });
    // Answers an empty object whether or not a project matched. The caller learns the new
    // environment's id only by reading project.all again, and the call logs in
    // EnvironmentsAndDuplicates show that extra read.
    handle("environment.create", [this](const json& in) {
      for (json& p : projects_)
        if (p["projectId"] == in["projectId"])
          p["environments"].push_back(
              fake::environment(nextID("e"), in.value("name", ""), {{"compose", json::array()}}));
      return fake::ok(json::object());
    });
    handle("compose.create", [this](const json& in) {
      // The input schema of each era drops the other's parent key.
      if (era_ == Era::Projects && !in.contains("projectId"))
        return fake::status(400, R"({"message":"Input validation failed","code":"BAD_REQUEST","issues":[{"code":)"
                                 R"("invalid_type","expected":"string","received":"undefined","path":["projectId"],)"
                                 R"("message":"Required"}]})");
      // The pointer leads into projects_ itself, so the push below changes the stored project. It
      // stays good only while nothing is added to or removed from the arrays around it.
      json* env = era_ == Era::Projects ? projectOf(in["projectId"]) : environmentOf(in["environmentId"]);
      if (!env)
        return fake::status(404, "no such environment");
      json created = fake::service("compose", nextID("c"), in.value("name", ""), "idle");
      created["sourceType"] = in["sourceType"];
      (*env)["compose"].push_back(created);
      // The service is stored either way. With answerWithID_ off the answer is an empty object, so
      // the id can be had only from the catalogue.
      return answerWithID_ ? fake::ok(created) : fake::ok(json::object());
    });
    handle("compose.update", [this](const json& in) {
      json* c = composeOf(in.value("composeId", ""));
      if (!c)
        return fake::status(404, "no such compose");
      // A merge by key: members in the request replace the stored ones and all others stay. A
      // request without "env" therefore keeps the variables, while one with "env" replaces the
      // whole text, so joining old and new variables is up to the sender.
      for (auto& [key, value] : in.items())
        (*c)[key] = value;
      return fake::ok(*c);
    });
    handle("compose.one", [this](const json& in) {
      json* c = composeOf(in.value("composeId", ""));
      if (!c)
        return fake::status(404, "no such compose");
      // Works on a copy so that the domains show up in this answer but not in what project.all
      // lists. A service with no domain yet gets "domains" as null, because the map lookup makes a
      // null entry for an unknown id.
      json record = *c;
      record["domains"] = domains_[in.value("composeId", "")];
      return fake::ok(record);
    });
    handle("domain.create", [this](const json& in) {
      // The entry for a service starts as null, and push_back turns a null value into an array.
      // Hosts are not compared, so creating the same domain twice would store two, which lets the
      // tests count them.
      domains_[in.value("composeId", "")].push_back(in);
      return fake::ok(in);
    });
    // Gives the deployments of one service in the order they were started, oldest first, or an
    // empty array when there are none.
    handle("deployment.allByCompose", [this](const json& in) {
      json out = json::array();
      for (const json& d : deployments_)
        if (d["composeId"] == in.value("composeId", ""))
          out.push_back(d);
      return fake::ok(out);
    });
    handle("compose.deploy", [this](const json& in) {
      // The status is fixed when the record is made, so a deployment is already finished the first
      // time it is listed. The seconds in createdAt come from the list size before the push, 00
      // for the first and 01 for the second, which keeps the times in order for up to ten
      // deployments.
      deployments_.push_back({{"deploymentId", nextID("d")},
                              {"composeId", in.value("composeId", "")},
                              {"status", deployStatus_},
                              {"createdAt", "2026-12-15T04:00:0" + std::to_string(deployments_.size()) + "Z"}});
      return fake::ok(true);
    });
  }

  RunResult deploy(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"deploy", "prod"};
    args.insert(args.end(), options.begin(), options.end());
    // Forgets the requests of earlier runs but not the panel's state. After each call to deploy,
    // the call log and sent() speak of that run alone.
    panel.clearRequests();
    return box.run(args);
  }

  // The body the last run sent to `proc` (null when none).
  json sent(const std::string& proc) const {
    // Takes the last call when there were several. The null for no call lets a test compare
    // against a null json to say that nothing was sent.
    auto calls = panel.calls(proc);
    return calls.empty() ? json() : calls.back().bodyJSON();
  }

  // Returns a copy made under the lock, so a test can look at it freely. Changing the copy does
  // not change the panel.
  json projects() {
    std::lock_guard<std::mutex> lock(mutex_);
    return projects_;
  }
  // A service without domains gives null, whose size is 0.
  json domainsOf(const std::string& composeID) {
    std::lock_guard<std::mutex> lock(mutex_);
    return domains_[composeID];
  }
  void answerWithoutID() { answerWithID_ = false; }
  // Applies to deployments started from now on; those already listed keep the status they were
  // made with.
  void deploymentsEndIn(const std::string& status) { deployStatus_ = status; }

 private:
  // GET inputs arrive as a query; rebuild them as an object of texts.
  static json inputOf(const Recorded& r) {
    // Other methods carry JSON already. For GET each value becomes a string, as in "composeId=c1"
    // giving {"composeId": "c1"}, and no percent-decoding is done, so ids have to be plain text.
    if (r.method != "GET")
      return r.bodyJSON();
    json in = json::object();
    size_t start = 0;
    while (start < r.query.size()) {
      size_t end = r.query.find('&', start);
      std::string pair = r.query.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // Splits at the first equals sign, so later ones stay in the value. A pair without one
      // becomes a key with an empty text.
      size_t eq = pair.find('=');
      in[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
      // The last pair has no & after it. Without this break, start would become npos + 1, which
      // wraps round to 0, and the loop would never end.
      if (end == std::string::npos)
        break;
      start = end + 1;
    }
    return in;
  }

  void handle(const std::string& proc, std::function<fake::Reply(const json&)> fn) {
    // The lock is held for the whole handler. The mutex is not recursive, so a handler must use
    // the members directly and never call projects() or domainsOf(). The function is captured by
    // copy because the parameter is gone by the time a request comes in.
    panel.onCall(proc, [this, fn](const Recorded& r) {
      std::lock_guard<std::mutex> lock(mutex_);
      return fn(inputOf(r));
    });
  }

  // A missing counter starts at 0, so the first id for "c" is c1. Only ids handed out here are
  // counted: those in the projects given to the constructor are not, and a removed record's number
  // is not used again.
  std::string nextID(const std::string& prefix) { return prefix + std::to_string(++counters_[prefix]); }

  json* environmentOf(const json& id) {
    // The contains check matters beyond speed: operator[] on a missing key would add a null
    // "environments" to the project, and holdersOf would then no longer see it as a project that
    // holds its services itself.
    for (json& p : projects_)
      if (p.contains("environments"))
        for (json& e : p["environments"])
          if (e["environmentId"] == id)
            return &e;
    return nullptr;
  }

  json* projectOf(const json& id) {
    for (json& p : projects_)
      if (p["projectId"] == id)
        return &p;
    return nullptr;
  }

  // What holds the services of `project`: its environments, or the project
  // itself on a panel without them.
  static std::vector<json*> holdersOf(json& project) {
    // The pointers lead into the project passed in, so they last only as long as its arrays are
    // left alone. A project with an empty "environments" array gives no holders at all, which is
    // not the same as one without the key.
    std::vector<json*> out;
    if (!project.contains("environments")) {
      out.push_back(&project);
      return out;
    }
    for (json& e : project["environments"])
      out.push_back(&e);
    return out;
  }

  // Finds a service by id in any project and either era, or gives null. Checking for "compose"
  // first keeps a mere lookup from adding a null list to an environment that has none.
  json* composeOf(const std::string& id) {
    for (json& p : projects_)
      for (json* e : holdersOf(p))
        if (e->contains("compose"))
          for (json& c : (*e)["compose"])
            if (c["composeId"] == id)
              return &c;
    return nullptr;
  }

  // Guards the stored state against use by a handler and a test at the same time. The private
  // helpers do not take it; they count on handle having done so.
  std::mutex mutex_;
  json projects_;
  // Keyed by compose id and kept apart from projects_, so domains are visible through compose.one
  // alone.
  std::map<std::string, json> domains_;
  json deployments_ = json::array();
  std::map<std::string, int> counters_;
  Era era_;
  bool answerWithID_ = true;
  std::string deployStatus_ = "done";
};

// Ends in ".git/" on purpose: both the slash and the suffix must go to get the name shop-api,
// while the URL itself is sent on unchanged as customGitUrl.
const std::string kRepo = "https://git.example/org/shop-api.git/";

TEST(Deploy, FirstRunCreatesInOrderAndLaterRunsUpdate) {
  StatefulPanel f;
  RunResult first = f.deploy({"--repo", kRepo, "--domain", "shop.test", "--service", "web", "--port", "8080", "--set",
                              "A=1"});
  EXPECT_EQ(first.out, f.heading() + "  deployed shop-api/production/shop-api (id c1)\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);
  // The two compose.one reads have separate causes: the first belongs to --set, which merges with
  // the stored variables, the second to --domain, which looks for the host. The third run below
  // has neither option and makes neither read.
  EXPECT_EQ(f.panel.callLog(),
            (Log{"GET project.all", "POST project.create", "GET project.all", "POST compose.create", "GET compose.one",
                 "POST compose.update", "GET compose.one", "POST domain.create", "GET deployment.allByCompose",
                 "POST compose.deploy"}));
  // Bodies are compared as text here, so an extra member or another key order fails as well as a
  // wrong value.
  EXPECT_EQ(f.panel.calls("project.create").at(0).body, R"({"description":"created by vantorel","name":"shop-api"})");
  EXPECT_EQ(f.panel.calls("compose.create").at(0).body,
            R"({"composeType":"docker-compose","environmentId":"e1","name":"shop-api","sourceType":"git"})");
  // Branch, compose path and autoDeploy were not given on the command line, so these are the
  // defaults.
  EXPECT_EQ(f.panel.calls("compose.update").at(0).body,
            R"({"autoDeploy":false,"composeId":"c1","composePath":"./docker-compose.yml","customGitBranch":"main",)"
            R"("customGitUrl":"https://git.example/org/shop-api.git/","env":"A=1","sourceType":"git"})");
  EXPECT_EQ(f.panel.calls("domain.create").at(0).body,
            R"({"certificateType":"letsencrypt","composeId":"c1","domainType":"compose","host":"shop.test",)"
            R"("https":true,"path":"/","port":8080,"serviceName":"web","stripPath":false})");
  EXPECT_EQ(f.panel.calls("deployment.allByCompose").at(0).query, "composeId=c1");
  EXPECT_EQ(f.panel.calls("compose.deploy").at(0).body, R"({"composeId":"c1","title":"vantorel deploy"})");

  RunResult second = f.deploy({"--repo", kRepo, "--branch", "dev", "--domain", "shop.test", "--service", "web",
                               "--port", "8080", "--set", "B=2", "--set", "A=3"});
  EXPECT_EQ(second.out, f.heading() + "  deployed shop-api/production/shop-api (id c1)\n");
  // The project and service are found by name, so nothing is created. The service is still read
  // for its domains, but shop.test is already there and no domain.create follows.
  EXPECT_EQ(f.panel.callLog(), (Log{"GET project.all", "GET compose.one", "POST compose.update", "GET compose.one",
                                    "GET deployment.allByCompose", "POST compose.deploy"}));
  // The stored text is A=1. A=3 replaces it in place and B=2 goes to the end, although B came
  // before A on the command line.
  EXPECT_EQ(f.sent("compose.update")["env"], "A=3\nB=2");
  EXPECT_EQ(f.sent("compose.update")["customGitBranch"], "dev");

  RunResult third = f.deploy({"--repo", kRepo});
  EXPECT_EQ(third.status, 0);
  EXPECT_EQ(f.panel.callLog(),
            (Log{"GET project.all", "POST compose.update", "GET deployment.allByCompose", "POST compose.deploy"}));
  EXPECT_EQ(f.sent("compose.update")["customGitBranch"], "main");  // defaults are rewritten
  // With no variable options the key is left out altogether. An empty text would wipe the stored
  // variables; leaving it out keeps them, as the check of the stored env below confirms.
  EXPECT_FALSE(f.sent("compose.update").contains("env"));

  json projects = f.projects();
  ASSERT_EQ(projects.size(), 1u);
  ASSERT_EQ(projects[0]["environments"].size(), 1u);
  ASSERT_EQ(projects[0]["environments"][0]["compose"].size(), 1u);
  EXPECT_EQ(projects[0]["environments"][0]["compose"][0]["env"], "A=3\nB=2");
  EXPECT_EQ(f.domainsOf("c1").size(), 1u);
}

TEST(Deploy, SourcesAndNames) {
  struct Case {
    std::vector<std::string> options;
    std::string out;          // after the heading
    json create;              // compose.create body, null when none may be sent
    json update;              // compose.update members expected, null when none may be sent
  };
  Sandbox files;  // only its folder is used
  // The text must come through unchanged, with its line breaks and angle brackets.
  const std::string compose = files.writeFile("stack.yml", "services:\n  web:\n    image: nginx <1.27>\n");
  const std::string missing = files.dir() + "/missing.yml";
  // The third URL has nothing before ".git", so no name can be taken from it. When --file and
  // --repo are both given, the file is the source ("raw") and the URL serves only to supply the
  // name. Without --project the project takes the service's name. In the last case the server id
  // goes into the create body alone and the ssh key into the update alone.
  const std::vector<Case> cases = {
      {{}, "  error: need --repo URL (or --file compose.yml)\n", nullptr, nullptr},
      {{"--file", compose}, "  error: need --name with --file\n", nullptr, nullptr},
      {{"--repo", "https://git.example/org/.git"}, "  error: need --name with --file\n", nullptr, nullptr},
      {{"--file", compose, "--name", "stack"},
       "  deployed stack/production/stack (id c1)\n",
       {{"composeType", "docker-compose"}, {"environmentId", "e1"}, {"name", "stack"}, {"sourceType", "raw"}},
       {{"composeId", "c1"}, {"sourceType", "raw"}, {"composeFile", "services:\n  web:\n    image: nginx <1.27>\n"}}},
      {{"--file", compose, "--repo", "git@git.example:org/shop-api.git", "--project", "shop"},
       "  deployed shop/production/shop-api (id c1)\n",
       {{"composeType", "docker-compose"}, {"environmentId", "e1"}, {"name", "shop-api"}, {"sourceType", "raw"}},
       {{"composeId", "c1"}, {"sourceType", "raw"}, {"composeFile", "services:\n  web:\n    image: nginx <1.27>\n"}}},
      {{"--repo", kRepo, "--name", "api", "--server", "srv-1", "--ssh-key-id", "key-9", "--auto-deploy", "--branch",
        "release", "--compose-path", "deploy/compose.yml"},
       "  deployed api/production/api (id c1)\n",
       {{"composeType", "docker-compose"},
        {"environmentId", "e1"},
        {"name", "api"},
        {"serverId", "srv-1"},
        {"sourceType", "git"}},
       {{"composeId", "c1"},
        {"sourceType", "git"},
        {"customGitUrl", kRepo},
        {"customGitBranch", "release"},
        {"composePath", "deploy/compose.yml"},
        {"autoDeploy", true},
        {"customGitSSHKeyId", "key-9"}}},
  };
  for (const Case& c : cases) {
    // A new panel for each case starts the counters afresh, which is why every successful case
    // ends with e1 and c1.
    StatefulPanel f;
    RunResult r = f.deploy(c.options);
    SCOPED_TRACE(r.out);
    EXPECT_EQ(r.out, f.heading() + c.out);
    // rfind with position 0 tests for a prefix, so a case whose expected text starts as an error
    // must also exit with 1.
    EXPECT_EQ(r.status, c.out.rfind("  error: ", 0) == 0 ? 1 : 0);
    EXPECT_EQ(f.sent("compose.create"), c.create);
    // Compares the whole object, so a "raw" update that also carried branch or autoDeploy members
    // would fail.
    EXPECT_EQ(f.sent("compose.update"), c.update);
    if (c.create.is_null()) {
      EXPECT_TRUE(f.panel.requests().empty());  // refused before any request
    }
  }
}

TEST(Deploy, VariablesFromFileThenSet) {
  // The service c7 is there from the start and has no variables. The first run below gives it A=0,
  // which the second run then has to merge with.
  const json existing = json::array({fake::project(
      "p1", "shop",
      json::array({fake::environment(
          "e1", "production", {{"compose", json::array({fake::service("compose", "c7", "web", "running")})}})}))});
  StatefulPanel f(existing);
  f.panel.clearRequests();
  Sandbox files;
  std::string envFile = files.writeFile("vars.env", "\n  # comment\n\nB=2\n# C=commented out\nKEEP=x=y\nno equals\n\n");
  // The service already holds variables: they stay, in place.
  f.deploy({"--repo", kRepo, "--name", "web", "--project", "shop", "--no-deploy", "--set", "A=0"});
  f.deploy({"--repo", kRepo, "--name", "web", "--project", "shop", "--env-file", envFile, "--set", "A=1", "--set",
            "B=5", "--no-deploy"});
  // A keeps its place and goes from 0 to 1. B=2 comes from the file and is then overridden by
  // --set B=5. KEEP splits at its first equals sign, so its value is x=y. Blank lines, comments
  // and the line without an equals sign add nothing.
  EXPECT_EQ(f.sent("compose.update")["env"], "A=1\nB=5\nKEEP=x=y");
  // The file and the --set values are joined in one merge, so one read of the service is enough.
  EXPECT_EQ(f.panel.calls("compose.one").size(), 1u);

  // An empty --env-file value asks for a merge of nothing: the current text is sent back.
  RunResult empty = f.deploy({"--repo", kRepo, "--name", "web", "--project", "shop", "--env-file", "", "--no-deploy"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(f.sent("compose.update")["env"], "A=1\nB=5\nKEEP=x=y");
}

TEST(Deploy, EnvironmentsAndDuplicates) {
  auto shop = [](const json& environments) { return json::array({fake::project("p1", "shop", environments)}); };
  const json stagingAndDev =
      json::array({fake::environment("e1", "staging", {{"compose", json::array()}}), fake::environment("e2", "dev")});
  // Two services share the name web, so a lookup by name has two answers to choose from.
  const json duplicates = json::array({fake::environment(
      "e1", "production",
      {{"compose", json::array({fake::service("compose", "c1", "web"), fake::service("compose", "c2", "web")})}})});
  struct Case {
    json projects;
    std::vector<std::string> options;
    std::string out;
    Log calls;
  };
  // Without --env and with no production environment, the run takes staging, the first one listed.
  // A missing qa is created and the catalogue read again for its id. Of two services with the same
  // name the later, c2, is updated and none is created. A project whose environment list is empty
  // is an error even with --env, and nothing is created in it.
  const std::vector<Case> cases = {
      {shop(stagingAndDev),
       {},
       "  configured shop/staging/web (id c1), not deployed\n",
       {"GET project.all", "POST compose.create", "POST compose.update"}},
      {shop(stagingAndDev),
       {"--env", "qa"},
       "  configured shop/qa/web (id c1), not deployed\n",
       {"GET project.all", "POST environment.create", "GET project.all", "POST compose.create", "POST compose.update"}},
      {shop(duplicates), {}, "  configured shop/production/web (id c2), not deployed\n", {"GET project.all", "POST compose.update"}},
      {shop(json::array()),
       {"--env", "qa"},
       "  error: no environment found in project \"shop\" (panel too old?)\n",
       {"GET project.all"}},
  };
  for (const Case& c : cases) {
    StatefulPanel f(c.projects);
    // --no-deploy makes a successful run stop after compose.update, which keeps the expected logs
    // to the choice of environment and service.
    std::vector<std::string> options = {"--repo", kRepo, "--name", "web", "--project", "shop", "--no-deploy"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    RunResult r = f.deploy(options);
    EXPECT_EQ(r.out, f.heading() + c.out);
    EXPECT_EQ(f.panel.callLog(), c.calls) << c.out;
  }
  StatefulPanel qa(shop(stagingAndDev));
  qa.deploy({"--repo", kRepo, "--name", "web", "--project", "shop", "--env", "qa", "--no-deploy"});
  EXPECT_EQ(qa.sent("environment.create"), json({{"name", "qa"}, {"projectId", "p1"}}));
  EXPECT_EQ(qa.sent("compose.create")["environmentId"], "e1");  // the panel's new qa environment
}

TEST(Deploy, DomainStep) {
  // One panel serves the whole test, so each run below meets what the earlier ones left, ids
  // included.
  StatefulPanel f;
  RunResult noPort = f.deploy({"--repo", kRepo, "--domain", "shop.test", "--service", "web"});
  EXPECT_EQ(noPort.out, f.heading() + "  error: --domain needs --service and --port\n");
  EXPECT_EQ(noPort.status, 1);
  // The missing port is noticed after compose.update, when the project and service already exist.
  // They are undone in reverse order, the service before the project that holds it.
  EXPECT_EQ(f.panel.callLog(),
            (Log{"GET project.all", "POST project.create", "GET project.all", "POST compose.create", "POST compose.update",
                 "POST compose.delete", "POST project.remove"}));  // the run made the project: it goes again
  EXPECT_EQ(f.projects(), json::array());

  f.panel.clearRequests();
  // "80x" is refused as a whole and not read as 80. Unlike the missing port above, this is caught
  // while reading the options: the error goes to stderr, there is no heading and the panel is
  // never asked.
  RunResult badPort = f.deploy({"--repo", kRepo, "--domain", "shop.test", "--service", "web", "--port", "80x"});
  EXPECT_EQ(badPort.out, "");
  EXPECT_EQ(badPort.err, "error: --port must be a whole number from 1 to 65535 (got \"80x\")\n");
  EXPECT_TRUE(f.panel.requests().empty());

  RunResult plain = f.deploy(
      {"--repo", kRepo, "--domain", "shop.test", "--service", "web", "--port", "80", "--no-https", "--no-deploy"});
  // The refused --port made nothing, so the next compose is c2.
  EXPECT_EQ(plain.out, f.heading() + "  configured shop-api/production/shop-api (id c2), not deployed\n");
  // --no-https changes two members: https itself and the certificate type, which is "letsencrypt"
  // by default.
  EXPECT_EQ(f.sent("domain.create")["https"], false);
  EXPECT_EQ(f.sent("domain.create")["certificateType"], "none");

  RunResult again = f.deploy({"--repo", kRepo, "--domain", "shop.test", "--service", "web", "--port", "80"});
  EXPECT_EQ(again.status, 0);
  // The host is already on the service, so nothing is sent for it, even though this run leaves out
  // --no-https and the stored domain was made with it.
  EXPECT_TRUE(f.panel.calls("domain.create").empty());

  f.panel.on("domain.create", fake::status(400, "host taken"));
  RunResult refused = f.deploy({"--repo", kRepo, "--domain", "other.test", "--service", "web", "--port", "80"});
  EXPECT_EQ(refused.out, f.heading() + "  error: domain: 400 Bad Request: host taken\n");
  // A refused domain ends the run before the deployment, so the service is not deployed without
  // the domain that was asked for.
  EXPECT_TRUE(f.panel.calls("compose.deploy").empty());
}

TEST(Deploy, PanelFailuresEndTheRunWhereTheyHappen) {
  struct Case {
    std::string proc;
    fake::Reply reply;
    std::string error;
  };
  // One refusal for each step, in the order the steps run. The second compose.create case answers
  // 200 with an array, which shows that a successful status is not enough: the answer must also be
  // a JSON object.
  const std::vector<Case> cases = {
      {"project.all", fake::status(500, "down"), "500 Internal Server Error: down"},
      {"project.create", fake::status(403, "forbidden"), "403 Forbidden: forbidden"},
      {"compose.create", fake::status(400, "bad name"), "400 Bad Request: bad name"},
      {"compose.create", fake::ok(json::array()), "answer is not a JSON object: array"},
      {"compose.update", fake::status(500, "disk full"), "compose.update: 500 Internal Server Error: disk full"},
      {"compose.deploy", fake::status(409, "busy"), "409 Conflict: busy"},
  };
  for (const Case& c : cases) {
    StatefulPanel f;
    f.panel.on(c.proc, c.reply);
    RunResult r = f.deploy({"--repo", kRepo});
    EXPECT_EQ(r.out, f.heading() + "  error: " + c.error + "\n") << c.proc;
    EXPECT_EQ(r.status, 1);
  }

  StatefulPanel lost;  // the panel accepts the project but never lists it
  // The fixed reply stands in for the handler that would have stored the project, so the second
  // project.all is as empty as the first.
  lost.panel.on("project.create", fake::ok(json::object()));
  RunResult r = lost.deploy({"--repo", kRepo});
  EXPECT_EQ(r.out, lost.heading() + "  error: project \"shop-api\" not found after create (<nil>)\n");
}

// A run that fails before its deployment starts takes away the project it
// made (and the compose service in it); what it found stays.
TEST(Deploy, FailedRunRemovesTheProjectItMade) {
  struct Case {
    std::string what;
    json projects;  // on the panel before the run
    std::string proc;
    fake::Reply reply;
    std::vector<std::string> extra;
    std::string error;
    Log undo;  // the calls after the failing one
  };
  // Has the name the run takes from kRepo, so the run finds this project and has no reason to make
  // one.
  const json existing = json::array({fake::project("p9", "shop-api", json::array({fake::environment("e9", "production", {{"compose", json::array()}})}))});
  const Log both = {"POST compose.delete", "POST project.remove"};
  // If compose.create is refused there is no service to delete, so only the project goes. A
  // project that was found gets no undo calls. The last case leaves out --port to make the run
  // itself fail, and then refuses the removal: the message must give the first error and also say
  // what was left behind.
  const std::vector<Case> cases = {
      {"compose.create refused", json::array(), "compose.create", fake::status(400, "bad name"), {},
       "400 Bad Request: bad name", {"POST project.remove"}},
      {"compose.update refused", json::array(), "compose.update", fake::status(500, "disk full"), {},
       "compose.update: 500 Internal Server Error: disk full", both},
      {"domain refused", json::array(), "domain.create", fake::status(400, "host taken"),
       {"--domain", "shop.test", "--service", "web", "--port", "80"}, "domain: 400 Bad Request: host taken", both},
      {"deploy refused", json::array(), "compose.deploy", fake::status(409, "busy"), {}, "409 Conflict: busy", both},
      {"project found, not made", existing, "compose.update", fake::status(500, "disk full"), {},
       "compose.update: 500 Internal Server Error: disk full", {}},
      {"removal refused", json::array(), "project.remove", fake::status(500, "locked"),
       {"--domain", "shop.test", "--service", "web"},
       "--domain needs --service and --port; project \"shop-api\" made by this run was left on the panel "
       "(500 Internal Server Error: locked)",
       both},
  };
  for (const Case& c : cases) {
    StatefulPanel f(c.projects);
    f.panel.on(c.proc, c.reply);
    std::vector<std::string> options = {"--repo", kRepo};
    options.insert(options.end(), c.extra.begin(), c.extra.end());
    RunResult r = f.deploy(options);
    EXPECT_EQ(r.out, f.heading() + "  error: " + c.error + "\n") << c.what;
    EXPECT_EQ(r.status, 1);
    Log log = f.panel.callLog();
    auto failed = std::find(log.begin(), log.end(), "POST " + c.proc);
    // In this case the run fails on its own check and not on a panel call, so the last call before
    // the undo is compose.update.
    if (c.proc == "project.remove")
      failed = std::find(log.begin(), log.end(), "POST compose.update");
    // Must stop the test here, because failed + 1 below is not valid when failed is the end of the
    // log.
    ASSERT_NE(failed, log.end()) << c.what;
    EXPECT_EQ(Log(failed + 1, log.end()), c.undo) << c.what;
    if (c.proc != "project.remove") {  // a project found stays, with what the run put in it
      // Expects 0 projects where the run made its own and 1 where it was found. The refused
      // removal is left out because its project stays on the panel.
      EXPECT_EQ(f.projects().size(), c.projects.size()) << c.what;
    }
  }
  StatefulPanel made;
  made.panel.on("compose.update", fake::status(500, "disk full"));
  made.deploy({"--repo", kRepo});
  // The service goes but its volumes are asked to be kept.
  EXPECT_EQ(made.sent("compose.delete"), json({{"composeId", "c1"}, {"deleteVolumes", false}}));
  EXPECT_EQ(made.sent("project.remove"), json({{"projectId", "p1"}}));
}

// A panel from before environments (v0.24): project.all lists no
// "environments", services hang off the project, and compose.create takes
// the project's id.
TEST(Deploy, PanelWithoutEnvironments) {
  StatefulPanel f(json::array(), Era::Projects);
  Sandbox files;
  const std::string compose = files.writeFile("stack.yml", "services:\n  web:\n    image: nginx\n");
  RunResult first = f.deploy({"--file", compose, "--name", "stack", "--project", "shop", "--set", "A=1"});
  // With no environment, the path in the output has two parts and not three.
  EXPECT_EQ(first.out, f.heading() + "  deployed shop/stack (id c1)\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(f.panel.callLog(),
            (Log{"GET project.all", "POST project.create", "GET project.all", "POST compose.create", "GET compose.one",
                 "POST compose.update", "GET deployment.allByCompose", "POST compose.deploy"}));
  // The parent is given as projectId and there is no environmentId; the fake refuses the request
  // in this era if projectId is missing.
  EXPECT_EQ(f.panel.calls("compose.create").at(0).body,
            R"({"composeType":"docker-compose","name":"stack","projectId":"p1","sourceType":"raw"})");

  RunResult second = f.deploy({"--file", compose, "--name", "stack", "--project", "shop", "--set", "B=2", "--no-deploy"});
  EXPECT_EQ(second.out, f.heading() + "  configured shop/stack (id c1), not deployed\n");
  EXPECT_EQ(f.panel.callLog(), (Log{"GET project.all", "GET compose.one", "POST compose.update"}));
  json projects = f.projects();
  ASSERT_EQ(projects.size(), 1u);
  ASSERT_EQ(projects[0]["compose"].size(), 1u);
  // The merge reads the stored variables the same way in this era: A=1 from the first run stays
  // and B=2 is added after it.
  EXPECT_EQ(projects[0]["compose"][0]["env"], "A=1\nB=2");

  StatefulPanel quiet(json::array(), Era::Projects);  // an answer without the id: found in the catalogue
  quiet.answerWithoutID();
  RunResult looked = quiet.deploy({"--repo", kRepo, "--no-deploy"});
  EXPECT_EQ(looked.out, quiet.heading() + "  configured shop-api/shop-api (id c1), not deployed\n");
}

TEST(Deploy, ComposeIDFromTheCatalogueWhenTheAnswerLacksIt) {
  StatefulPanel f;
  f.answerWithoutID();
  RunResult r = f.deploy({"--repo", kRepo, "--no-deploy"});
  EXPECT_EQ(r.out, f.heading() + "  configured shop-api/production/shop-api (id c1), not deployed\n");
  // The third project.all comes right after compose.create. It looks the service up by name, and
  // the c1 found there is what compose.update is sent with.
  EXPECT_EQ(f.panel.callLog(), (Log{"GET project.all", "POST project.create", "GET project.all", "POST compose.create",
                                    "GET project.all", "POST compose.update"}));

  StatefulPanel silent;
  // This reply also keeps the service from being stored, so the catalogue cannot supply the id
  // either and the run has to give up.
  silent.panel.on("compose.create", fake::status(200, ""));
  RunResult none = silent.deploy({"--repo", kRepo});
  EXPECT_EQ(none.out, silent.heading() + "  error: compose created but id not returned\n");
}

TEST(Deploy, WaitingForTheDeployment) {
  StatefulPanel f;
  // No time to wait is refused before anything is asked.
  RunResult quick = f.deploy({"--repo", kRepo, "--wait", "--timeout", "0"});
  EXPECT_EQ(quick.out, "");
  EXPECT_EQ(quick.err, "error: --timeout must be a whole number of seconds, 1 or more (got \"0\")\n");
  EXPECT_TRUE(f.panel.requests().empty());
  // Leaves a finished deployment, d1, on the panel. The next run must not take it for its own
  // result.
  EXPECT_EQ(f.deploy({"--repo", kRepo}).status, 0);

  f.deploymentsEndIn("error");
  RunResult failed = f.deploy({"--repo", kRepo, "--wait"});
  // d1 is listed as "done" and d2 as "error", so naming d2 shows that the run waited for the
  // deployment it started itself.
  EXPECT_EQ(failed.out, f.heading() + "  error: deployment failed (id d2)\n");
  EXPECT_EQ(failed.status, 1);
  // The list is read once before the deployment and once after it. One read after is enough
  // because the fake gives a deployment its final status at once.
  EXPECT_EQ(f.panel.callLog(), (Log{"GET project.all", "POST compose.update", "GET deployment.allByCompose",
                                    "POST compose.deploy", "GET deployment.allByCompose"}));
}

}  // namespace
