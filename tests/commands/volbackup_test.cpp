// `volbackup`: the volume backups of applications and compose stacks (list,
// create, run, set, rm) against a fake panel that records every request.
#include <gtest/gtest.h>

#include "support/data_panel.h"
#include "support/panel_fixture.h"
#include "support/storage_fixture.h"

namespace {

using fake::RunResult;
using json = nlohmann::json;

// The panel's answers group services in lists, so a single service is wrapped as [object].
json listOf(const json& object) {
  return json::array({object});
}

// shop/api (application, production and staging), shop/web (compose),
// shop/db (postgres).
json catalogue() {
  // The name shop/api exists twice: a1 in production and a2 in staging. Without --env the tests
  // expect a1, and --env staging must lead to a2, so a lookup that ignores the environment shows
  // up as a wrong id.
  return json::array({fake::project(
      "p1", "shop",
      json::array({fake::environment("e1", "production",
                                     {{"applications", listOf(fake::service("application", "a1", "api"))},
                                      {"compose", listOf(fake::service("compose", "c1", "web"))},
                                      {"postgres", listOf(fake::service("postgres", "pg1", "db"))}}),
                   fake::environment("e2", "staging",
                                     {{"applications", listOf(fake::service("application", "a2", "api"))}})}))});
}

// A volume backup as the panel keeps it.
json volumeBackup(const std::string& id, const std::string& volume, const json& keep = 7) {
  // The keep value is a json and not an int so that a caller can pass nullptr for a backup without
  // a limit. Every record names a1 as its application, even those listed for a2, since it is the
  // query that decides which service they belong to.
  return {{"volumeBackupId", id},
          {"name", volume},
          {"volumeName", volume},
          {"prefix", "vol/"},
          {"serviceType", "application"},
          {"appName", "volumeBackup-x1"},
          {"serviceName", nullptr},
          {"turnOff", false},
          {"cronExpression", "0 2 * * *"},
          {"keepLatestCount", keep},
          {"enabled", true},
          {"applicationId", "a1"},
          {"composeId", nullptr},
          {"createdAt", "2026-12-01T00:00:00.000Z"},
          {"destinationId", "d1"}};
}

// a1 has one volume backup, a2 two, c1 none.
struct Vol : fake::PanelFixture {
  // Every reply a normal run needs is set here. A test changes one by setting it again after
  // construction.
  Vol() {
    panel.seedProjects(catalogue());
    // The reply depends on the exact query text, so the parameters and their order are part of
    // what is tested. Any other query, such as the compose stack's, gets an empty list. Staging
    // lists vb3 before vb2, and the program is expected to keep that order.
    panel.onCall("volumeBackups.list", [](const fake::Recorded& r) {
      if (r.query == "id=a1&volumeBackupType=application")
        return fake::ok(json::array({volumeBackup("vb1", "api-data")}));
      if (r.query == "id=a2&volumeBackupType=application")
        return fake::ok(json::array({volumeBackup("vb3", "uploads", nullptr), volumeBackup("vb2", "api-data")}));
      return fake::ok(json::array());
    });
    // The single record holds the related application and destination as nested objects, as the
    // list does not. An update has to leave them out, and the expected bodies of the set test
    // depend on that.
    json record = volumeBackup("vb1", "api-data");
    record["application"] = {{"applicationId", "a1"}, {"appName", "api-a1"}};
    record["destination"] = {{"destinationId", "d1"}, {"name", "main"}};
    panel.on("volumeBackups.one", fake::ok(record));
    // The secret is here only to show that listing does not print it. The order counts too: create
    // without --dest is expected to use d1, the first of the two.
    panel.on("destination.all",
             fake::ok(json::array({json{{"destinationId", "d1"}, {"name", "main"}, {"secretAccessKey", "s3cr3t"}},
                                   json{{"destinationId", "d2"}, {"name", "offsite"}}})));
    panel.on("volumeBackups.create", fake::ok({{"volumeBackupId", "vb9"}}));
    // An answer of null counts as a started run. Only false means that the panel could not start
    // it.
    panel.on("volumeBackups.runManually", fake::ok(nullptr));
    panel.on("deployment.allByType",
             fake::ok(json::array({json{{"deploymentId", "dp1"}, {"status", "done"}, {"createdAt", "2026-12-02"}}})));
    for (const char* proc : {"volumeBackups.update", "volumeBackups.delete"})
      panel.on(proc, fake::ok(nullptr));
    panel.on("settings.getDokployVersion", fake::ok("v0.22.7"));
  }

  // The calls of the changing procedures, as "proc body".
  std::vector<std::string> changes() const {
    // The result is grouped by procedure in the order of this list, not by the time of the calls.
    // Reads are left out, so an empty result means that nothing was changed, not that nothing was
    // asked.
    std::vector<std::string> sent;
    for (const char* proc : {"volumeBackups.create", "volumeBackups.update", "volumeBackups.delete",
                             "volumeBackups.runManually"})
      for (const fake::Recorded& r : panel.calls(proc))
        sent.push_back(std::string(proc) + " " + r.body);
    return sent;
  }
};

// The first list is taken by value, so the caller's arguments, such as those of a table row, stay
// as they are.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(VolBackup, ListsTheBackupsOfTheServiceWithDestinationNames) {
  Vol vol;
  // A column is as wide as its widest cell plus two spaces: VOLUME has 6 letters but "api-data"
  // has 8, so 4 spaces follow the title. With no rows the titles alone set the widths, hence the
  // narrower header in the last case.
  const std::string header = "ID   VOLUME    SCHEDULE   DESTINATION  PREFIX  KEEP  ENABLED\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The staging case has a backup whose keep value is null, which must show as an empty cell and
  // still leave "true" under ENABLED.
  const std::vector<Case> cases = {
      {{"volbackup", "list", "prod", "shop/api"}, header + "vb1  api-data  0 2 * * *  main         vol/    7     true\n"},
      {{"volbackup", "list", "prod", "shop/api", "--env", "staging"},
       header + "vb3  uploads   0 2 * * *  main         vol/          true\n"
                "vb2  api-data  0 2 * * *  main         vol/    7     true\n"},
      {{"volbackup", "list", "prod", "shop/web"}, "ID  VOLUME  SCHEDULE  DESTINATION  PREFIX  KEEP  ENABLED\n"},
  };
  // All the cases share one panel, so its recorded calls add up from one to the next. The query
  // check after the loop counts on this.
  for (const auto& c : cases) {
    RunResult r = vol.box.run(c.args);
    EXPECT_EQ(r.out, vol.heading() + c.out) << c.args.back();
    EXPECT_EQ(r.status, 0);
  }
  // Index 2 is the third case, shop/web: each run before it made one listing call. A compose stack
  // has to be asked for by its own type, or the panel would look among the applications.
  EXPECT_EQ(vol.panel.calls("volumeBackups.list").at(2).query, "id=c1&volumeBackupType=compose");

  RunResult j = vol.box.run({"volbackup", "list", "prod", "shop/api", "--json"});
  // In JSON the cells stay strings, as in the table: "7" and "true", not a number and a boolean.
  // The destination is given by name here as well.
  EXPECT_EQ(json::parse(j.out), json::array({{{"panel", "prod"},
                                               {"id", "vb1"},
                                               {"volume", "api-data"},
                                               {"schedule", "0 2 * * *"},
                                               {"destination", "main"},
                                               {"prefix", "vol/"},
                                               {"keep", "7"},
                                               {"enabled", "true"}}}));
  EXPECT_EQ(j.out.find("s3cr3t"), std::string::npos);

  // A destination the panel no longer lists shows as its id.
  vol.panel.on("destination.all", fake::ok(json::array()));
  // The id "d1" is shorter than the title DESTINATION, which has 11 letters, so 11 spaces follow
  // it to fill the 13 places of the column.
  RunResult gone = vol.box.run({"volbackup", "list", "prod", "shop/api"});
  EXPECT_EQ(gone.out, vol.heading() + header + "vb1  api-data  0 2 * * *  d1           vol/    7     true\n");
}

// The body is compared as text, with its keys in the alphabetical order in which nlohmann::json
// writes them. Each case has a new panel, so exactly one create call is expected.
TEST(VolBackup, CreateSendsTheRecord) {
  struct Case {
    // These arguments follow "volbackup create NAME", so the first is the service. The third is
    // the volume in every case, and the failure messages use it to name the case.
    std::vector<std::string> extra;
    std::string body, out;
  };
  // The first case shows the defaults: two o'clock each night, 7 copies kept, the volume's name as
  // the backup's name, no prefix, enabled, service not stopped. The option --stop-service works
  // with and without a value: alone before --disabled it means true, and followed by "false" it
  // means false. A compose stack sends composeId and serviceName in place of applicationId.
  const std::vector<Case> cases = {
      {{"shop/api", "--volume", "api-data"},
       R"({"applicationId":"a1","cronExpression":"0 2 * * *","destinationId":"d1","enabled":true,)"
       R"("keepLatestCount":7,"name":"api-data","prefix":"","serviceType":"application","turnOff":false,)"
       R"("volumeName":"api-data"})",
       "  volume backup vb9 created for shop/api (volume api-data, 0 2 * * *, keep 7)\n"},
      {{"shop/api", "--volume", "v1.data_x-y", "--name", "nightly", "--dest", "offsite", "--schedule", "5 4 * * *",
        "--keep", "3", "--prefix", "p/", "--stop-service", "--disabled"},
       R"({"applicationId":"a1","cronExpression":"5 4 * * *","destinationId":"d2","enabled":false,)"
       R"("keepLatestCount":3,"name":"nightly","prefix":"p/","serviceType":"application","turnOff":true,)"
       R"("volumeName":"v1.data_x-y"})",
       "  volume backup vb9 created for shop/api (volume v1.data_x-y, 5 4 * * *, keep 3)\n"},
      {{"shop/api", "--volume", "data", "--stop-service", "false", "--env", "staging"},
       R"({"applicationId":"a2","cronExpression":"0 2 * * *","destinationId":"d1","enabled":true,)"
       R"("keepLatestCount":7,"name":"data","prefix":"","serviceType":"application","turnOff":false,)"
       R"("volumeName":"data"})",
       "  volume backup vb9 created for shop/api (volume data, 0 2 * * *, keep 7)\n"},
      {{"shop/web", "--volume", "web-db", "--service", "postgres", "--stop-service", "true"},
       R"({"composeId":"c1","cronExpression":"0 2 * * *","destinationId":"d1","enabled":true,)"
       R"("keepLatestCount":7,"name":"web-db","prefix":"","serviceName":"postgres","serviceType":"compose",)"
       R"("turnOff":true,"volumeName":"web-db"})",
       "  volume backup vb9 created for shop/web (volume web-db, 0 2 * * *, keep 7)\n"},
  };
  for (const auto& c : cases) {
    Vol vol;
    RunResult r = vol.box.run(with({"volbackup", "create", "prod"}, c.extra));
    EXPECT_EQ(r.out, vol.heading() + c.out) << c.extra[2];
    EXPECT_EQ(r.status, 0) << r.err;
    // Comparing with a list of one element also rules out a second create or any other change.
    EXPECT_EQ(vol.changes(), std::vector<std::string>{"volumeBackups.create " + c.body}) << c.extra[2];
  }
}

TEST(VolBackup, RunTriggersTheChosenBackupAndReportsItsDeployment) {
  struct Case {
    std::vector<std::string> extra;
    // What the panel says about the deployments after the run was started. It decides the exit
    // status, since starting a run tells nothing about how it ends.
    fake::Reply deployments;
    std::string id, out;
    int status;
  };
  const fake::Reply done =
      fake::ok(json::array({json{{"deploymentId", "dp1"}, {"status", "done"}, {"createdAt", "2026-12-02"}}}));
  // The older deployment dp1 went well and the newer dp2 failed. The error must name dp2, so an
  // earlier success may not hide the failure of this run.
  const fake::Reply failed =
      fake::ok(json::array({json{{"deploymentId", "dp1"}, {"status", "done"}, {"createdAt", "2026-12-02"}},
                            json{{"deploymentId", "dp2"}, {"status", "error"}, {"createdAt", "2026-12-03"}}}));
  // Production has one backup, so no --id is needed. Staging has two and must be told which. In
  // the failed case the line that the backup ran is still printed, followed by the error and
  // status 1.
  const std::vector<Case> cases = {
      {{"shop/api"}, done, "vb1", "  volume backup vb1 ran for shop/api\n", 0},
      {{"shop/api", "--env", "staging", "--id", "vb2"}, done, "vb2",
       "  volume backup vb2 ran for shop/api\n", 0},
      {{"shop/api"}, failed, "vb1",
       "  volume backup vb1 ran for shop/api\n  error: deployment failed (id dp2)\n", 1},
  };
  for (const auto& c : cases) {
    Vol vol;
    vol.panel.on("deployment.allByType", c.deployments);
    RunResult r = vol.box.run(with({"volbackup", "run", "prod"}, c.extra));
    EXPECT_EQ(r.out, vol.heading() + c.out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(vol.changes(),
              std::vector<std::string>{"volumeBackups.runManually {\"volumeBackupId\":\"" + c.id + "\"}"});
    // The deployments are asked for by the id of the backup and not of the service. Without the
    // type the panel could not tell what kind of id it is.
    EXPECT_EQ(vol.panel.calls("deployment.allByType").at(0).query, "id=" + c.id + "&type=volumeBackup");
  }
  // The panel answers false when it could not start the run at all.
  Vol vol;
  // Set after construction, this takes the place of the null that stands for a started run.
  vol.panel.on("volumeBackups.runManually", fake::ok(false));
  RunResult r = vol.box.run({"volbackup", "run", "prod", "shop/api"});
  EXPECT_EQ(r.out, vol.heading() + "  error: the panel could not start volume backup vb1\n");
  EXPECT_EQ(r.status, 1);
  // With no run started there is no deployment to wait for. Looking anyway could report the result
  // of an earlier run as this one's.
  EXPECT_TRUE(vol.panel.calls("deployment.allByType").empty());
}

// The panel gets the complete record on an update, so the program first reads it, puts the changes
// in and sends it back. A field that is not named on the command line must come back with the
// value it had.
TEST(VolBackup, SetSendsTheWholeRecordWithTheChanges) {
  struct Case {
    std::vector<std::string> extra;
    std::string body;
  };
  // With no options the record goes back unchanged, but without createdAt, composeId and the
  // nested objects, while serviceName stays as null. In the second case an empty --prefix clears
  // "vol/" and is not taken as absent. A new --volume changes volumeName only: the name remains
  // "api-data", although create would have taken it from the volume.
  const std::vector<Case> cases = {
      {{},
       R"({"appName":"volumeBackup-x1","applicationId":"a1","cronExpression":"0 2 * * *","destinationId":"d1",)"
       R"("enabled":true,"keepLatestCount":7,"name":"api-data","prefix":"vol/","serviceName":null,)"
       R"("serviceType":"application","turnOff":false,"volumeBackupId":"vb1","volumeName":"api-data"})"},
      {{"--schedule", "1 1 * * *", "--keep", "30", "--prefix", "", "--dest", "offsite", "--volume", "other",
        "--stop-service", "true", "--enable", "false"},
       R"({"appName":"volumeBackup-x1","applicationId":"a1","cronExpression":"1 1 * * *","destinationId":"d2",)"
       R"("enabled":false,"keepLatestCount":30,"name":"api-data","prefix":"","serviceName":null,)"
       R"("serviceType":"application","turnOff":true,"volumeBackupId":"vb1","volumeName":"other"})"},
  };
  for (const auto& c : cases) {
    Vol vol;
    RunResult r = vol.box.run(with({"volbackup", "set", "prod", "shop/api", "--id", "vb1"}, c.extra));
    EXPECT_EQ(r.out, vol.heading() + "  volume backup vb1 updated\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The values to keep come from the single record, read by its id. The call has to be there
    // even when no option was given.
    EXPECT_EQ(vol.panel.calls("volumeBackups.one").at(0).query, "volumeBackupId=vb1");
    EXPECT_EQ(vol.changes(), std::vector<std::string>{"volumeBackups.update " + c.body});
  }
}

TEST(VolBackup, RemoveDeletesTheBackupOfTheService) {
  Vol vol;
  RunResult r = vol.box.run({"volbackup", "rm", "prod", "shop/api", "--id", "vb1"});
  EXPECT_EQ(r.out, vol.heading() + "  volume backup vb1 removed\n");
  EXPECT_EQ(r.status, 0);
  // The service in the command serves to check that the backup belongs to it. The request itself
  // carries the id alone.
  EXPECT_EQ(vol.changes(), std::vector<std::string>{R"(volumeBackups.delete {"volumeBackupId":"vb1"})"});
}

TEST(VolBackup, DryRunSendsOnlyTheReads) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The texts show the very procedure and body that a real run would send, with --keep 2 and the
  // defaults already filled in. That requires the reads: vb1 in the run case is not on the command
  // line and comes from the listing.
  const std::vector<Case> cases = {
      {{"volbackup", "rm", "prod", "shop/api", "--id", "vb1"},
       "  would POST volumeBackups.delete {\"volumeBackupId\":\"vb1\"}\n"},
      {{"volbackup", "run", "prod", "shop/api"}, "  would POST volumeBackups.runManually {\"volumeBackupId\":\"vb1\"}\n"},
      {{"volbackup", "create", "prod", "shop/api", "--volume", "data", "--keep", "2"},
       "  would POST volumeBackups.create "
       R"({"applicationId":"a1","cronExpression":"0 2 * * *","destinationId":"d1","enabled":true,)"
       R"("keepLatestCount":2,"name":"data","prefix":"","serviceType":"application","turnOff":false,)"
       R"("volumeName":"data"})" "\n"},
  };
  for (const auto& c : cases) {
    Vol vol;
    RunResult r = vol.box.run(with(c.args, {"--dry-run"}));
    EXPECT_EQ(r.out, vol.heading() + c.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(vol.changes().empty());
    // A dry run of "run" has started nothing, so it must not wait for a deployment either.
    EXPECT_TRUE(vol.panel.calls("deployment.allByType").empty());
  }
}

// Errors found by asking the panel, each before any change.
TEST(VolBackup, ErrorsOfTheActions) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The backup vb2 does exist, but on the staging service, so removing it through production's
  // shop/api has to fail. The message about several backups lists them in the panel's order with
  // their volumes, so that the user can choose an --id. In the set case the backup is valid and
  // only the destination is unknown, which must stop the update.
  const std::vector<Case> cases = {
      {{"volbackup", "list", "prod", "shop/db"},
       "shop/db has kind \"postgres\"; volume backups support application/compose"},
      {{"volbackup", "create", "prod", "shop/db", "--volume", "pg"},
       "shop/db has kind \"postgres\"; volume backups support application/compose"},
      {{"volbackup", "create", "prod", "shop/api", "--volume", "data", "--dest", "nope"},
       "destination \"nope\" not found"},
      {{"volbackup", "create", "prod", "shop/web", "--volume", "data"},
       "shop/web is a compose stack: name the service that uses the volume with --service S"},
      {{"volbackup", "run", "prod", "shop/api", "--env", "staging"},
       "several volume backups on shop/api; pass --id: vb3 (uploads), vb2 (api-data)"},
      {{"volbackup", "run", "prod", "shop/web"}, "no volume backup on shop/web (use volbackup create)"},
      {{"volbackup", "rm", "prod", "shop/api", "--id", "vb2"},
       "no volume backup \"vb2\" on shop/api (see volbackup list)"},
      {{"volbackup", "set", "prod", "shop/api", "--id", "vb1", "--dest", "nope"}, "destination \"nope\" not found"},
      {{"volbackup", "list", "prod", "shop/gone"}, "service \"shop/gone\" not found"},
  };
  for (const auto& c : cases) {
    Vol vol;
    RunResult r = vol.box.run(c.args);
    // These errors come on stdout under the panel's heading, because the panel was asked. Misuses
    // of the command line go to stderr instead.
    EXPECT_EQ(r.out, vol.heading() + "  error: " + c.error + "\n") << c.args[1] << " " << c.args[3];
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(vol.changes().empty());
  }
}

// A panel without volume backups answers 404 for the procedures: the error
// names its version, or is the panel's own when the version cannot be read.
TEST(VolBackup, APanelWithoutVolumeBackupsIsNamedByItsVersion) {
  const std::vector<std::vector<std::string>> lines = {
      {"volbackup", "list", "prod", "shop/api"},
      {"volbackup", "create", "prod", "shop/api", "--volume", "data"},
      {"volbackup", "rm", "prod", "shop/api", "--id", "vb1"},
  };
  // The remove line fails while it looks its backup up in the listing, before any delete is sent.
  // Both the listing and create answer 404, so the create line ends in the same error at whichever
  // of them it reaches first.
  for (const auto& args : lines) {
    Vol vol;
    vol.panel.on("volumeBackups.list", fake::status(404, R"({"message":"Not found","code":"NOT_FOUND"})"));
    vol.panel.on("volumeBackups.create", fake::status(404, R"({"message":"Not found","code":"NOT_FOUND"})"));
    RunResult r = vol.box.run(args);
    EXPECT_EQ(r.out, vol.heading() + "  error: volume backups are not supported by this panel version (v0.22.7)\n")
        << args[1];
    EXPECT_EQ(r.status, 1);
  }
  Vol vol;
  vol.panel.on("volumeBackups.list", fake::status(404, R"({"message":"Not found"})"));
  // With the version out of reach the program cannot name it, so the error falls back to the first
  // answer, status and body as they came. The 500 of the second request must not replace it.
  vol.panel.on("settings.getDokployVersion", fake::status(500, "down"));
  RunResult r = vol.box.run({"volbackup", "list", "prod", "shop/api"});
  EXPECT_EQ(r.out, vol.heading() + "  error: 404 Not Found: {\"message\":\"Not found\"}\n");
}

// Misuses stop the line before any request, with the panel's own words for
// a volume name it refuses.
TEST(VolBackup, MisusesStopBeforeAnyRequest) {
  // The whole sentence is expected word for word, and the cases add the refused value in brackets.
  const std::string volumeRule =
      "Volume name must start with a letter or number and contain only letters, numbers, dots, underscores and "
      "hyphens";
  // The volume cases break the rule in different ways: a hyphen at the start, a space and a slash.
  // "daily" is one field and not a cron expression, 0 is just below the smallest keep value, and
  // "no" and "yes" are not read as booleans. An option of another action, such as --keep for rm,
  // is refused and not ignored.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"volbackup", "list", "prod"}, "volbackup ACTION NAME PROJ/SVC ..."},
      {{"volbackup", "restores", "prod", "shop/api"},
       "unknown action \"restores\" for volbackup (did you mean \"restore\"?); volbackup takes "
       "list|create|run|set|rm|restore"},
      {{"volbackup", "restore", "prod", "shop/api", "--file", "latest"},
       "volbackup restore NAME PROJ/SVC --volume V --file KEY|latest"},
      {{"volbackup", "create", "prod", "shop/api"}, "volbackup create NAME PROJ/SVC --volume V ..."},
      {{"volbackup", "set", "prod", "shop/api", "--keep", "3"}, "volbackup set NAME PROJ/SVC --id ID ..."},
      {{"volbackup", "rm", "prod", "shop/api"}, "volbackup rm NAME PROJ/SVC --id ID ..."},
      {{"volbackup", "create", "prod", "shop/api", "--volume", "-data"}, volumeRule + " (got \"-data\")"},
      {{"volbackup", "create", "prod", "shop/api", "--volume", "my data"}, volumeRule + " (got \"my data\")"},
      {{"volbackup", "set", "prod", "shop/api", "--id", "vb1", "--volume", "a/b"}, volumeRule + " (got \"a/b\")"},
      {{"volbackup", "create", "prod", "shop/api", "--volume", "d", "--schedule", "daily"},
       "--schedule must be a cron expression of five or six fields (got \"daily\")"},
      {{"volbackup", "create", "prod", "shop/api", "--volume", "d", "--keep", "0"},
       "--keep must be a whole number, 1 or more (got \"0\")"},
      {{"volbackup", "set", "prod", "shop/api", "--id", "vb1", "--enable", "no"},
       "--enable must be true or false (got \"no\")"},
      {{"volbackup", "set", "prod", "shop/api", "--id", "vb1", "--stop-service", "yes"},
       "--stop-service must be true or false (got \"yes\")"},
      {{"volbackup", "rm", "prod", "shop/api", "--id", "vb1", "--keep", "3"}, "volbackup rm takes no option --keep"},
  };
  for (const auto& [args, error] : cases) {
    Vol vol;
    RunResult r = vol.box.run(args);
    // There is not even a heading on stdout, since the line is refused before the program turns to
    // a panel. For the same reason the error on stderr is not indented.
    EXPECT_EQ(r.out, "") << error;
    EXPECT_EQ(r.err, "error: " + error + "\n");
    EXPECT_EQ(r.status, 1);
    // This counts every request and not only the changes, so even reading the projects first would
    // fail the test.
    EXPECT_TRUE(vol.panel.requests().empty()) << error;
  }
}

TEST(VolBackup, AVolumeBackedUpOnOnePanelIsRestoredOnAnother) {
  REQUIRE_OBJECT_STORE();
  // Both panels are given this one store, and it is what carries the archive from the source to
  // the target. Its credentials are those in the destination record.
  fake::ObjectStore store{{{backup_test::kAccess, backup_test::kSecret}}};
  store.createBucket("backups");
  fake::DataPanel source{store};
  fake::DataPanel target{store};
  const json api = {{"applicationId", "a1"}, {"name", "api"}, {"appName", "api-a1"}};
  // The two panels get the same destination and the same service, so one set of names and ids is
  // valid on either, and the archive is the only thing that differs.
  for (fake::DataPanel* panel : {&source, &target}) {
    panel->objects.add("destinations", backup_test::destination("d1", "main", "http://" + store.endpoint()));
    panel->model.addProject({{"name", "shop"}, {"environments", json::array({{{"name", "production"},
                                                                               {"applications", json::array({api})}}})}});
  }
  fake::Sandbox box;
  box.writePanels({{"src", source.url(), fake::kPanelKey}, {"dst", target.url(), fake::kPanelKey}});
  // The length is given because the text holds a zero byte: 7 characters, the zero and 13 more
  // make 21. Without it the string would end after "archive", and the test could not show that
  // binary data survives.
  source.setVolume("shop", "api", "uploads", std::string("archive\0of the volume", 21));

  RunResult create = box.run({"volbackup", "create", "src", "shop/api", "--volume", "uploads", "--prefix", "vols"});
  EXPECT_EQ(create.status, 0) << create.out << create.err;
  // No --id is needed, as the backup just created is the only one of the service. It must succeed
  // before the next step, which takes the key of the written file.
  RunResult run = box.run({"volbackup", "run", "src", "shop/api"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  ASSERT_EQ(source.written().size(), 1u);
  const std::string key = source.written()[0];
  // The key is made of the application's appName, the prefix and the volume. The prefix was given
  // as "vols", so the slash after it is added on the way. What follows the hyphen is not fixed, so
  // only the start is compared; rfind with position 0 returns 0 just when the text begins so.
  EXPECT_EQ(key.rfind("api-a1/vols/uploads-", 0), 0u) << key;

  RunResult restore =
      box.run({"volbackup", "restore", "dst", "shop/api", "--volume", "uploads", "--file", key, "--yes"});
  EXPECT_EQ(restore.status, 0) << restore.out << restore.err;
  EXPECT_EQ(target.volume("shop", "api", "uploads"), std::string("archive\0of the volume", 21));
  // The source has seen no restore and the target neither a create nor a run, so no command went
  // to the wrong panel. The extra parentheses keep the macro from splitting its argument at the
  // comma inside the braces.
  EXPECT_EQ(source.calls(), (std::vector<std::string>{"volumeBackups.create", "volumeBackups.runManually"}));
  EXPECT_EQ(target.calls(), std::vector<std::string>{"volumeBackups.restoreVolumeBackupWithLogs"});

  // A failed restore says so and leaves the volume as it was.
  target.setVolume("shop", "api", "uploads", "kept");
  target.failOnce("volumeBackups.restoreVolumeBackupWithLogs");
  RunResult failed =
      box.run({"volbackup", "restore", "dst", "shop/api", "--volume", "uploads", "--file", key, "--yes"});
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_EQ(target.volume("shop", "api", "uploads"), "kept");
}

}  // namespace
