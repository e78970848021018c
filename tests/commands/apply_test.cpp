// apply and copy end to end against fake panels that keep their projects:
// the plan, what is sent, hidden secrets, names the panel lacks, a failure
// part-way and a second run, and copies between panel versions.
#include <gtest/gtest.h>

#include <fstream>

#include "support/model_panel.h"
#include "support/panel_fixture.h"

namespace {

using json = nlohmann::json;
using fake::RunResult;

// The document the tests apply: two environments, an application with
// records of every list, a database with a backup schedule, a compose stack.
const char* const kDocument = R"(format: 1
project:
  name: shop
  description: the shop
  env:
    - SHARED=one
  environments:
    - name: production
      env:
        - REGION=eu
      services:
        - name: api
          kind: application
          sourceType: docker
          dockerImage: nginx:1.27
          server: edge-1
          networks:
            - backend
          env:
            - TOKEN=abc
            - PEM="-----BEGIN-----
            - a=b
            - -----END-----"
          domains:
            - host: api.shop.example
              port: 80
              path: /
              https: true
              certificateType: letsencrypt
          mounts:
            - type: volume
              volumeName: api-data
              mountPath: /data
          ports:
            - publishedPort: 8080
              targetPort: 80
              protocol: tcp
          redirects:
            - regex: ^http://old/(.*)
              replacement: https://new/$1
              permanent: true
          security:
            - username: admin
              password: basic-pw
        - name: db
          kind: postgres
          databaseName: shop
          databaseUser: shop
          databasePassword: "!secret"
          dockerImage: postgres:16
          backups:
            - destination: offsite
              prefix: shop
              schedule: 0 3 * * *
              keepLatestCount: 7
              enabled: true
              database: shop
    - name: staging
      services:
        - name: web
          kind: compose
          sourceType: raw
          composeFile: |
            services:
              web:
                image: nginx:1.27
          env:
            - MODE=staging
)";

// A panel that remembers what is sent to it, so a second run meets the result of the first. The
// base class owns the fake panel and is built before model, which attaches to it.
struct ApplyPanel : fake::PanelFixture {
  fake::ModelPanel model{panel, "v0.30.2", true};

  // The path of a file in the sandbox that holds `text`.
  std::string file(const std::string& name, const std::string& text) {
    const std::string path = box.dir() + "/" + name;
    // The stream is a temporary and closes at the end of the statement, so the text is written out
    // before any command reads it. An existing file of that name is overwritten.
    std::ofstream(path) << text;
    return path;
  }

  // kDocument with `from` replaced by `to`.
  static std::string edited(const std::string& from, const std::string& to) {
    std::string text = kDocument;
    // Replaces the first match only. A text that is not found fails the expectation, and replace
    // then throws std::out_of_range for npos, so the test cannot go on with an unedited document.
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  }

  // The bodies sent to `proc`.
  std::vector<json> bodies(const std::string& proc) const {
    // Bodies stay in the order of the calls: at(0) is the first one sent, back() the latest.
    std::vector<json> out;
    for (const fake::Recorded& call : panel.calls(proc))
      out.push_back(call.bodyJSON());
    return out;
  }
};

TEST(ApplyCommand, CreatesEverythingThenSaysNoChanges) {
  ApplyPanel f;
  const std::string doc = f.file("shop.yaml", kDocument);
  RunResult r = f.box.run({"apply", "prod", doc, "--deploy"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.err, "");
  // The plan goes parents first: the project, both environments, then the services, six steps in
  // all. The password is generated only while the database is created, and deploying starts after
  // the last create.
  EXPECT_EQ(r.out, f.heading() +
                       "  + create project shop\n"
                       "  + create environment production\n"
                       "  + create environment staging\n"
                       "  + create application production/api\n"
                       "  + create postgres production/db\n"
                       "  + create compose staging/web\n"
                       "  plan: 6 to create, 0 to change, 0 to remove\n"
                       "  created project shop\n"
                       "  created environment production\n"
                       "  created environment staging\n"
                       "  created application production/api\n"
                       "  generated databasePassword for postgres production/db (not shown)\n"
                       "  created postgres production/db\n"
                       "  created compose staging/web\n"
                       "  deployed production/api\n"
                       "  deployed production/db\n"
                       "  deployed staging/web\n");
  // Ids count up over all kinds of object in order of creation: production is e2, and api, made
  // after staging, is ap4. A new step before it would shift the numbers here.
  EXPECT_EQ(f.bodies("application.deploy"), std::vector<json>({{{"applicationId", "ap4"}, {"title", "vantorel apply"}}}));
  EXPECT_EQ(f.bodies("postgres.deploy").size(), 1u);
  EXPECT_EQ(f.bodies("compose.deploy").size(), 1u);

  // What was sent: references by id, the quoted value whole, every record.
  const json project = f.bodies("project.create").at(0);
  EXPECT_EQ(project, json({{"name", "shop"}, {"description", "the shop"}, {"env", "SHARED=one"}}));
  const json create = f.bodies("application.create").at(0);
  // Creating sends only part of the service; more of it goes out in the update below. appName is
  // built from project and service name, and server edge-1 is already turned into its id s1.
  EXPECT_EQ(create, json({{"name", "api"}, {"appName", "shop-api"}, {"environmentId", "e2"},
                          {"dockerImage", "nginx:1.27"}, {"serverId", "s1"}}));
  const json update = f.bodies("application.update").at(0);
  // The env list becomes one text with a line per variable. PEM spans three lines inside its
  // quotes, so its inner a=b must not be read as a variable of its own.
  EXPECT_EQ(update, json({{"applicationId", "ap4"},
                          {"env", "TOKEN=abc\nPEM=\"-----BEGIN-----\na=b\n-----END-----\""},
                          {"networkIds", {"nw1"}},
                          {"sourceType", "docker"}}));
  const json api = f.model.service("api");
  // The lists go out in calls of their own, such as domain.create, so they are checked in the
  // state the panel ends up with.
  EXPECT_EQ(api["domains"].size(), 1u);
  EXPECT_EQ(api["domains"][0]["host"], "api.shop.example");
  EXPECT_EQ(api["mounts"][0]["volumeName"], "api-data");
  EXPECT_EQ(api["ports"][0]["publishedPort"], 8080);
  EXPECT_EQ(api["redirects"][0]["regex"], "^http://old/(.*)");
  EXPECT_EQ(api["security"][0]["password"], "basic-pw");
  const json backup = f.model.service("db")["backups"].at(0);
  EXPECT_EQ(backup["destinationId"], "ds1");
  EXPECT_EQ(backup["keepLatestCount"], 7);
  // The generated password went to the panel and nowhere else.
  const std::string password = f.bodies("postgres.create").at(0)["databasePassword"];
  // "!secret" for a database that does not exist yet has no stored value to keep, so a password of
  // 24 characters is made up for it.
  EXPECT_EQ(password.size(), 24u);
  EXPECT_EQ(r.out.find(password), std::string::npos);

  // Again, to every panel (NAME left out): nothing to do, and nothing is
  // sent, nor deployed.
  const size_t sent = f.model.changes().size();
  r = f.box.run({"apply", doc, "--deploy"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, f.heading() + "  no changes\n");
  EXPECT_EQ(f.model.changes().size(), sent);
}

// The plan and its run both read the panel's version: the panel is asked
// once.
TEST(ApplyCommand, AsksThePanelsVersionOnce) {
  ApplyPanel f;
  RunResult r = f.box.run({"apply", "prod", f.file("shop.yaml", kDocument)});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(f.panel.calls("settings.getDokployVersion").size(), 1u);
}

TEST(ApplyCommand, PlanOfEachKindOfChange) {
  ApplyPanel f;
  // The panel has to hold the unedited document first; the edits below then show up as differences
  // against it.
  ASSERT_EQ(f.box.run({"apply", "prod", f.file("shop.yaml", kDocument)}).status, 0);
  std::string text = ApplyPanel::edited("            - TOKEN=abc\n", "            - TOKEN=abd\n            - LOG=debug\n");
  // Cuts out the whole ports list; the same text is repeated to get its length. A list missing
  // from the document removes the panel's records even without --prune.
  text.replace(text.find("          ports:\n            - publishedPort: 8080\n              targetPort: 80\n"
                         "              protocol: tcp\n"),
               std::string("          ports:\n            - publishedPort: 8080\n              targetPort: 80\n"
                           "              protocol: tcp\n")
                   .size(),
               "");
  text.replace(text.find("              volumeName: api-data"), 31, "              volumeName: api-data2");
  // The new domain goes ahead of the old one, yet the plan counts a single addition: records are
  // not matched by their position in the list.
  text.replace(text.find("          domains:\n"), 19,
               "          domains:\n            - host: www.shop.example\n              port: 80\n");
  // Replaces everything from staging to the end, so the document loses an environment with its
  // service and gains qa.
  text.replace(text.find("    - name: staging"), std::string::npos,
               "    - name: qa\n      services:\n        - name: cache\n          kind: redis\n");
  text.replace(text.find("  description: the shop"), 23, "  description: our shop");
  const std::string doc = f.file("changed.yaml", text);
  const size_t sent = f.model.changes().size();

  struct Case {
    std::vector<std::string> options;
    std::string removal;
  };
  // Without --prune, what the document no longer names stays on the panel unmentioned; with it the
  // plan lists two removals, the service before its environment.
  for (const Case& c : {Case{{}, ""}, Case{{"--prune"},
                                          "  - remove compose staging/web\n  - remove environment staging\n"}}) {
    std::vector<std::string> args = {"apply", "prod", doc, "--dry-run"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = f.box.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, f.heading() +
                         "  ~ update project shop: description\n"
                         "  + create environment qa\n"
                         "  ~ update production/api: domains (+1), env (2 keys), mounts (~1), ports (-1)\n"
                         "  + create redis qa/cache\n" +
                         c.removal + "  plan: 2 to create, 2 to change, " + (c.removal.empty() ? "0" : "2") +
                         " to remove\n")
        << c.removal;
  }
  EXPECT_EQ(f.model.changes().size(), sent);

  // Carried out, the changes are there and a second run finds none.
  RunResult r = f.box.run({"apply", "prod", doc, "--prune"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(f.model.service("web"), json());
  const json api = f.model.service("api");
  EXPECT_EQ(api["env"], "TOKEN=abd\nLOG=debug\nPEM=\"-----BEGIN-----\na=b\n-----END-----\"");
  EXPECT_EQ(api["ports"], json::array());
  EXPECT_EQ(api["mounts"].size(), 1u);
  EXPECT_EQ(api["domains"].size(), 2u);
  EXPECT_EQ(f.box.run({"apply", "prod", doc, "--prune"}).out, f.heading() + "  no changes\n");
}

TEST(ApplyCommand, HiddenSecretsKeepThePanelsValues) {
  ApplyPanel f;
  // A panel that holds nothing for a hidden variable stops before any change.
  RunResult r = f.box.run({"apply", "prod", f.file("hidden.yaml", ApplyPanel::edited("TOKEN=abc", "TOKEN=!secret"))});
  // The check comes before the first request that changes anything, so even the project, which
  // does not exist yet, is not created.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, f.heading() + "  error: production/api: env TOKEN is !secret and the panel holds no value for it\n");
  EXPECT_EQ(f.model.changes(), std::vector<std::string>());
  r = f.box.run(
      {"apply", "prod", f.file("hidden-user.yaml", ApplyPanel::edited("password: basic-pw", "password: \"!secret\""))});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, f.heading() +
                       "  error: production/api: the password of basic-auth user \"admin\" is !secret and the panel "
                       "holds none\n");
  EXPECT_EQ(f.model.changes(), std::vector<std::string>());

  // Where the panel holds the value, the placeholder keeps it while the
  // rest changes.
  ASSERT_EQ(f.box.run({"apply", "prod", f.file("shop.yaml", kDocument)}).status, 0);
  // NEW is added so that the env text has to be sent again; otherwise nothing would show what the
  // placeholder turns into.
  std::string text = ApplyPanel::edited("TOKEN=abc", "TOKEN=!secret\n            - NEW=1");
  text.replace(text.find("password: basic-pw"), 18, "password: \"!secret\"");
  r = f.box.run({"apply", "prod", f.file("kept.yaml", text)});
  ASSERT_EQ(r.status, 0) << r.err;
  // Only NEW counts: the hidden TOKEN and the hidden password compare equal to what the panel
  // holds, so security is not mentioned.
  EXPECT_EQ(r.out, f.heading() +
                       "  ~ update production/api: env (1 key)\n"
                       "  plan: 0 to create, 1 to change, 0 to remove\n"
                       "  updated production/api\n");
  // The env is sent as one text, so the stored abc must be put back in place of the placeholder;
  // sent as it stands, "!secret" would overwrite the real token.
  EXPECT_EQ(f.bodies("application.update").back()["env"],
            "TOKEN=abc\nNEW=1\nPEM=\"-----BEGIN-----\na=b\n-----END-----\"");
  EXPECT_EQ(f.model.service("api")["security"][0]["password"], "basic-pw");
}

TEST(ApplyCommand, NamesThePanelLacksStopBeforeAnyChange) {
  ApplyPanel f;
  std::string text = ApplyPanel::edited("server: edge-1", "server: edge-9");
  text.replace(text.find("destination: offsite"), 20, "destination: nowhere");
  RunResult r = f.box.run({"apply", "prod", f.file("names.yaml", text)});
  EXPECT_EQ(r.status, 1);
  // Both unknown names are collected into one message, each with the service that uses it. The
  // destination comes first although api stands before db in the document.
  EXPECT_EQ(r.out, f.heading() +
                       "  error: the panel has no destination \"nowhere\" (production/db), server \"edge-9\" "
                       "(production/api)\n");
  EXPECT_EQ(f.model.changes(), std::vector<std::string>());
}

TEST(ApplyCommand, AFailurePartWayThenASecondApplyFinishes) {
  ApplyPanel f;
  const std::string doc = f.file("shop.yaml", kDocument);
  // Only the first domain.create fails, so the second apply gets past this point without any
  // repair to the panel.
  f.model.failOnce("domain.create");
  RunResult r = f.box.run({"apply", "prod", doc});
  EXPECT_EQ(r.status, 1);
  // The failure strikes while api is being set up: the application exists by then, but its step is
  // not finished, so no "created" line appears. The three finished steps are the project and the
  // two environments.
  EXPECT_NE(r.out.find("  created environment staging\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("created application"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  error: production/api: domains: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(3 of 6 steps done; apply again to finish)\n"), std::string::npos) << r.out;

  r = f.box.run({"apply", "prod", doc});
  ASSERT_EQ(r.status, 0) << r.err;
  // api now exists and counts as a change. Its env is not listed because it had been sent before
  // the failure; domains came first among the lists, so all five are still missing.
  EXPECT_EQ(r.out, f.heading() +
                       "  ~ update production/api: domains (+1), mounts (+1), ports (+1), redirects (+1), "
                       "security (+1)\n"
                       "  + create postgres production/db\n"
                       "  + create compose staging/web\n"
                       "  plan: 2 to create, 1 to change, 0 to remove\n"
                       "  updated production/api\n"
                       "  generated databasePassword for postgres production/db (not shown)\n"
                       "  created postgres production/db\n"
                       "  created compose staging/web\n");
  EXPECT_EQ(f.box.run({"apply", "prod", doc}).out, f.heading() + "  no changes\n");
}

// A named volume that another service of the panel mounts already stops
// the panel before any change, with a note naming them, unless
// --share-volumes is given; a service that mounts it already is no other.
TEST(ApplyCommand, SharedNamedVolumesStopUnlessAsked) {
  ApplyPanel f;
  const std::string doc = f.file("shop.yaml", kDocument);
  ASSERT_EQ(f.box.run({"apply", "prod", doc}).status, 0);
  const std::string note = "  note: volume \"api-data\" of production/api is mounted by shop/production/api too\n";
  const std::string stop = "  error: other services mount these volumes already: give --share-volumes to share them\n";
  // Four steps, since --env production leaves out staging and its compose stack.
  const std::string created =
      "  + create project shop2\n"
      "  + create environment production\n"
      "  + create application production/api\n"
      "  + create postgres production/db\n"
      "  plan: 4 to create, 0 to change, 0 to remove\n";
  const size_t sent = f.model.changes().size();
  struct Case {
    std::vector<std::string> args;
    std::string planned;
  };
  // Copy and apply go through the same check, and a dry run ends with status 1 too. The third row
  // names another project, so the same document becomes a second user of the volume.
  const std::vector<Case> cases = {
      {{"copy", "prod:shop", "prod:shop2", "--env", "production", "--with-secrets"}, created},
      {{"copy", "prod:shop", "prod:shop2", "--env", "production", "--with-secrets", "--dry-run"}, created},
      // Stopped where the panel would first have been asked.
      {{"apply", "prod", doc, "--project", "shop3"},
       "  + create project shop3\n"
       "  + create environment production\n"
       "  + create environment staging\n"
       "  + create application production/api\n"
       "  + create postgres production/db\n"
       "  + create compose staging/web\n"
       "  plan: 6 to create, 0 to change, 0 to remove\n"},
  };
  for (const Case& c : cases) {
    RunResult r = f.box.run(c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.out, f.heading() + note + c.planned + stop) << c.args.back();
  }
  EXPECT_EQ(f.model.changes().size(), sent);

  // The api of shop mounts api-data itself: its mount moved is no sharing.
  RunResult r =
      f.box.run({"apply", "prod", f.file("moved.yaml", ApplyPanel::edited("mountPath: /data", "mountPath: /srv/data"))});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // A new mountPath counts as one mount added and one removed, while PlanOfEachKindOfChange shows
  // a changed volumeName as ~1: a mount is recognised by its path.
  EXPECT_EQ(r.out, f.heading() +
                       "  ~ update production/api: mounts (+1 -1)\n"
                       "  plan: 0 to create, 1 to change, 0 to remove\n"
                       "  updated production/api\n");

  r = f.box.run({"copy", "prod:shop", "prod:shop2", "--env", "production", "--with-secrets", "--share-volumes"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.out.substr(0, f.heading().size() + note.size() + created.size()), f.heading() + note + created);
  // Two projects hold an api now, so the lookup needs the project's name.
  EXPECT_EQ(f.model.service("shop2", "api")["mounts"].at(0)["volumeName"], "api-data");
}

TEST(ApplyCommand, JSONRecordsEachStep) {
  ApplyPanel f;
  const std::string doc = f.file("shop.yaml", kDocument);
  ASSERT_EQ(f.box.run({"apply", "prod", doc}).status, 0);
  const std::string changed = f.file("changed.yaml", ApplyPanel::edited("TOKEN=abc", "TOKEN=abd"));
  // The dry run must come first: the real run stores the change, and a later one would find
  // nothing to report. The empty mode adds no option.
  for (const char* mode : {"--dry-run", ""}) {
    std::vector<std::string> args = {"apply", "prod", changed, "--json"};
    if (*mode)
      args.push_back(mode);
    RunResult r = f.box.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The record has the same content in both modes except for the result. It names the field env,
    // not the variable that changed or its value.
    EXPECT_EQ(json::parse(r.out), json::array({{{"panel", "prod"},
                                                {"service", "production/api"},
                                                {"action", "update"},
                                                {"field", "env"},
                                                {"result", *mode ? "planned" : "done"}}}))
        << mode;
  }
}

// A project of one database with the data volume the panel makes for it.
const char* const kDataDocument = R"(format: 1
project:
  name: data
  environments:
    - name: production
      services:
        - name: db
          kind: postgres
          databaseName: data
          databaseUser: data
          dockerImage: postgres:16
          mounts:
            - mountPath: /var/lib/postgresql/data
              type: volume
              volumeName: "{appName}-data"
)";

// A copy of a database on the panel it came from, by copy or by apply of
// its exported document under another name, mounts the data volume the
// panel made for it and none of the source's; a volume of its own that the
// document adds is named after the copy's app name.
TEST(CopyCommand, ADatabaseCopyMountsAVolumeOfItsOwn) {
  ApplyPanel f;
  ASSERT_EQ(f.box.run({"apply", "prod", f.file("data.yaml", kDataDocument)}).status, 0);
  // The volume the panel holds for the source database; neither copy may end up with it.
  const std::string sourceVolume = f.model.service("data", "db")["mounts"].at(0)["volumeName"];
  const std::string exported = f.box.run({"export", "prod", "data"}).out;
  // Export writes the placeholder in place of the app name. With the literal name in the document,
  // a copy would mount the source's volume.
  EXPECT_NE(exported.find("              volumeName: \"{appName}-data\"\n"), std::string::npos) << exported;
  const std::string doc = f.file("exported.yaml", exported);

  struct Case {
    std::vector<std::string> args;
    std::string project;
  };
  const std::vector<Case> cases = {{{"copy", "prod:data", "prod:data2"}, "data2"},
                                   {{"apply", "prod", doc, "--project", "data3"}, "data3"}};
  for (const Case& c : cases) {
    RunResult r = f.box.run(c.args);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const json copy = f.model.service(c.project, "db");
    // One mount, not two: the volume the document asks for and the one the panel makes with the
    // database are the same.
    ASSERT_EQ(copy["mounts"].size(), 1u) << copy.dump();
    EXPECT_EQ(copy["mounts"][0]["volumeName"], copy["appName"].get<std::string>() + "-data");
    EXPECT_NE(copy["mounts"][0]["volumeName"], sourceVolume);
    // On the second run the placeholder has to resolve to the copy's own app name, or the mount
    // would look changed each time.
    EXPECT_EQ(f.box.run(c.args).out, f.heading() + "  no changes\n") << c.project;
  }
  // Three databases have been created by now, and none needed a request for its mount, because the
  // panel makes the data volume itself.
  EXPECT_EQ(f.bodies("mounts.create"), std::vector<json>());

  std::string logs = exported;
  const std::string mounts = "          mounts:\n";
  logs.insert(logs.find(mounts) + mounts.size(),
              "            - mountPath: /logs\n              type: volume\n              volumeName: \"{appName}-logs\"\n");
  // Targets data2, which the first copy made, so only the new mount is left to add.
  RunResult r = f.box.run({"apply", "prod", f.file("logs.yaml", logs), "--project", "data2"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.out, f.heading() +
                       "  ~ update production/db: mounts (+1)\n"
                       "  plan: 0 to create, 1 to change, 0 to remove\n"
                       "  updated production/db\n");
  const json copy = f.model.service("data2", "db");
  ASSERT_EQ(f.bodies("mounts.create").size(), 1u);
  // The placeholder is filled in before sending; this volume is the first that the panel did not
  // make itself.
  EXPECT_EQ(f.bodies("mounts.create")[0]["volumeName"], copy["appName"].get<std::string>() + "-logs");
}

TEST(CopyCommand, BetweenPanelVersionsAndBack) {
  fake::Panel newer, older;
  // Each model keeps its own state on its own fake panel. The older one has projects without
  // environments and lacks some service members, which is what the copies below run into.
  fake::ModelPanel now(newer, "v0.30.2", true), then(older, "v0.24.12", false);
  fake::Sandbox box;
  box.writePanels({{"new", newer.url(), "k1"}, {"old", older.url(), "k2"}});
  const std::string doc = box.dir() + "/shop.yaml";
  std::ofstream(doc) << kDocument;
  ASSERT_EQ(box.run({"apply", "new", doc}).status, 0);

  // What the older panel cannot hold: environments and their own
  // variables, and members of its records that it does not have.
  const std::string notes =
      "  note: the description and variables of environment \"production\" left out: the panel's projects have "
      "no environments\n"
      "  note: environment \"staging\" left out: the panel's projects have no environments\n";
  RunResult r = box.run({"copy", "new:shop", "old", "--with-secrets"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Three steps: staging is dropped together with its compose stack. Members the panel does not
  // know are reported while the services are created, so they appear between the steps rather than
  // ahead of the plan.
  EXPECT_EQ(r.out, fake::heading("old", older.url()) + notes +
                       "  + create project shop\n"
                       "  + create application production/api\n"
                       "  + create postgres production/db\n"
                       "  plan: 3 to create, 0 to change, 0 to remove\n"
                       "  created project shop\n"
                       "  left out production/api createEnvFile: the panel does not know it\n"
                       "  left out production/api networks: the panel does not know it\n"
                       "  created application production/api\n"
                       "  left out production/db networks: the panel does not know it\n"
                       "  created postgres production/db\n");
  EXPECT_EQ(then.service("api")["env"], "TOKEN=abc\nPEM=\"-----BEGIN-----\na=b\n-----END-----\"");
  // Under --with-secrets the password travels with the copy; otherwise the new database would get
  // a generated one.
  EXPECT_EQ(then.service("db")["databasePassword"], now.service("db")["databasePassword"]);
  r = box.run({"copy", "new:shop", "old", "--with-secrets"});
  // Now that the services exist, the same members are reported as notes ahead of the result, and
  // leaving them out does not count as a difference.
  EXPECT_EQ(r.out, fake::heading("old", older.url()) + notes +
                       "  note: production/api createEnvFile left out: the panel does not know it\n"
                       "  note: production/api networks left out: the panel does not know it\n"
                       "  note: production/db networks left out: the panel does not know it\n"
                       "  no changes\n");

  // Back under another name: the older panel's one environment is production,
  // and its api mounts the volume of the api of new:shop.
  r = box.run({"copy", "old:shop", "new:shop2", "--with-secrets", "--share-volumes"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The round trip lost only what the older panel could not hold.
  r = box.run({"diff", "new:shop", "new:shop2", "--env", "production"});
  // REGION belonged to the environment and networks to the service, neither of which the older
  // panel could store. staging is kept out of the comparison by --env.
  EXPECT_EQ(r.out, "~ production: env - REGION\n~ production/api: networks [\"backend\"] -> []\n") << r.err;
  // Without the secrets a new project has no values for its variables.
  r = box.run({"copy", "new:shop", "new:shop3"});
  // Without --with-secrets the variables arrive as !secret, and a project that does not exist yet
  // has no stored value for SHARED to keep, so the copy stops.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  error: project shop3: env SHARED is !secret and the panel holds no value for it\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
