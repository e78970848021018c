// `dbbackup`: configurations of database services (list, create, run, set,
// rm), backup files, and run/copy with the object store.
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "support/data_panel.h"
#include "support/storage_fixture.h"

namespace {

using namespace backup_test;
using fake::RunResult;

// json::array says outright that the result is an array. A plain brace list around one object
// could be read as a copy of that object instead of a list holding it.
json listOf(const json& object) {
  return json::array({object});
}

// app/api (application), app/cache (redis), app/db (postgres, in production
// and staging), data/main (mysql), data/maria (mariadb).
json catalogue() {
  // Services sit in an environment under their kind, and that key decides which procedures a
  // command calls. app/db exists twice under one name, pg1 in production and pg2 in staging, so a
  // test has to tell them apart by environment or by id.
  return json::array(
      {fake::project("p1", "app",
                     json::array({fake::environment("e1", "production",
                                                    {{"applications", listOf(fake::service("application", "a1", "api"))},
                                                     {"postgres", listOf(fake::service("postgres", "pg1", "db"))},
                                                     {"redis", listOf(fake::service("redis", "r1", "cache"))}}),
                                  fake::environment("e2", "staging",
                                                    {{"postgres", listOf(fake::service("postgres", "pg2", "db"))}})})),
       fake::project("p2", "data",
                     json::array({fake::environment("e3", "production",
                                                    {{"mysql", listOf(fake::service("mysql", "my1", "main"))},
                                                     {"mariadb", listOf(fake::service("mariadb", "ma1", "maria"))}})}))});
}

// The ids are json rather than strings because the tests use both kinds: "k1" and "d1" are
// strings, 2 and 5 are numbers, and a request has to carry the id in the type the panel gave.
// Passing json() makes destinationId null, a configuration that names no destination.
json config(const json& id, const std::string& prefix, const json& destinationId = "d1") {
  return {{"backupId", id},         {"schedule", "0 2 * * *"}, {"keepLatestCount", 7},  {"enabled", true},
          {"database", "shop"},     {"prefix", prefix},       {"destinationId", destinationId}};
}

// The constructor registers default answers, and a test that needs another one registers the same
// procedure again, which replaces the default. Tests that count calls or read the first one build
// a fresh DB for each case, since the panel's record of requests grows with every run.
struct DB : fake::PanelFixture {
  DB() {
    panel.seedProjects(catalogue());
    // This answer depends on the query, so it is computed per call. pg2 yields a configuration
    // with numeric ids (2, destination 5), and other queries yield k1. The tests can thus see from
    // the id alone which of the two app/db services was read.
    panel.onCall("postgres.one", [](const fake::Recorded& r) {
      if (r.query == "postgresId=pg2")
        return fake::ok({{"databaseName", "shop2"}, {"backups", json::array({config(2, "db2", 5)})}});
      return fake::ok({{"databaseName", "shop"}, {"backups", json::array({config("k1", "db")})}});
    });
    // Two configurations on one service make `run` ambiguous unless --id picks one.
    panel.on("mysql.one", fake::ok({{"databaseName", "main"}, {"backups", json::array({config("m1", "main"),
                                                                                         config("m2", "main2")})}}));
    // The answer has no "backups" member at all, which has to count as an empty list: data/maria
    // adds no row to the table, and `run` reports that no backup is configured.
    panel.on("mariadb.one", fake::ok({{"databaseName", "maria"}}));
    // One destination has a string id and the other a number. Options may name a destination by
    // its name, so "other" has to turn into the number 5 in a request.
    panel.on("destination.all", fake::ok(json::array({json{{"destinationId", "d1"}, {"name", "main"}},
                                                      json{{"destinationId", 5}, {"name", "other"}}})));
    // The actions get a null result, so whatever the command prints about them has to come from
    // its own arguments and earlier reads.
    for (const char* proc : {"backup.create", "backup.update", "backup.remove", "backup.manualBackupPostgres",
                             "backup.manualBackupMySql", "backup.manualBackupMariadb"})
      panel.on(proc, fake::ok(nullptr));
  }
};

// Columns are as wide as their widest cell plus two blanks, so the header changes with the rows:
// data/main (9 characters) widens SERVICE, while with app/db alone the heading word (7) sets the
// width. In the empty table SCHEDULE also shrinks, from the 9 characters of "0 2 * * *" to its own
// 8.
TEST(DBBackup, ListsConfigurationsOfDatabaseServices) {
  DB db;
  const std::string header = "SERVICE    BACKUP  SCHEDULE   KEEP  ENABLED  DATABASE  PREFIX  DEST\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The staging case still expects both app/db rows, k1 from pg1 and 2 from pg2: the listing is
  // not narrowed by --env. A service of a kind without database backups, app/cache, gives a bare
  // header and status 0, whereas `create` on it is an error.
  const std::vector<Case> cases = {
      {{"dbbackup", "list", "prod"},
       header + "app/db     k1      0 2 * * *  7     true     shop      db      d1\n"
                "app/db     2       0 2 * * *  7     true     shop      db2     5\n"
                "data/main  m1      0 2 * * *  7     true     shop      main    d1\n"
                "data/main  m2      0 2 * * *  7     true     shop      main2   d1\n"},
      {{"dbbackup", "list", "prod", "app/db", "--env", "staging"},
       "SERVICE  BACKUP  SCHEDULE   KEEP  ENABLED  DATABASE  PREFIX  DEST\n"
       "app/db   k1      0 2 * * *  7     true     shop      db      d1\n"
       "app/db   2       0 2 * * *  7     true     shop      db2     5\n"},
      {{"dbbackup", "list", "prod", "app/cache"}, "SERVICE  BACKUP  SCHEDULE  KEEP  ENABLED  DATABASE  PREFIX  DEST\n"},
  };
  for (const auto& c : cases) {
    RunResult r = db.box.run(c.args);
    EXPECT_EQ(r.out, db.heading() + c.out) << c.args.back();
    EXPECT_EQ(r.status, 0);
  }
  // The output is parsed as it stands, so a panel heading in front of the array would fail here.
  // The values are the table's cells, which is why keep and enabled are the strings "7" and
  // "true".
  RunResult j = db.box.run({"dbbackup", "list", "prod", "data/main", "--json"});
  auto records = json::parse(j.out);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], json({{"panel", "prod"}, {"service", "data/main"}, {"backup", "m1"}, {"schedule", "0 2 * * *"},
                              {"keep", "7"}, {"enabled", "true"}, {"database", "shop"}, {"prefix", "main"},
                              {"dest", "d1"}}));

  // One failing service suppresses the whole table.
  db.panel.on("mysql.one", fake::status(500, "broken"));
  RunResult broken = db.box.run({"dbbackup", "list", "prod"});
  EXPECT_EQ(broken.out, db.heading() + "  error: 500 Internal Server Error: broken\n");
  EXPECT_EQ(broken.status, 1);
}

// Bodies are compared as text, so member order and number form count: members come in alphabetical
// order, as nlohmann::json writes them by default, and a new member has to be added to the
// expected strings at its sorted place.
TEST(DBBackup, CreateSendsTheConfiguration) {
  struct Case {
    std::vector<std::string> extra;
    std::string body, out;
  };
  // --dest takes a name and the body carries the id behind it: "other" becomes the number 5,
  // without quotes. The last case pins two forms of one number: 2000000 is sent in full, but the
  // report shows 2e+06, as %g does once a number needs more than six digits.
  const std::vector<Case> cases = {
      {{},
       R"({"database":"shop","databaseType":"postgres","destinationId":"d1","enabled":true,"keepLatestCount":7,)"
       R"("postgresId":"pg1","prefix":"db","schedule":"0 2 * * *"})",
       "  backup created for app/db (0 2 * * *, keep 7)\n"},
      {{"--disabled", "--keep", "3", "--dest", "other", "--schedule", "5 4 * * *", "--prefix", "p/", "--database", "x"},
       R"({"database":"x","databaseType":"postgres","destinationId":5,"enabled":false,"keepLatestCount":3,)"
       R"("postgresId":"pg1","prefix":"p/","schedule":"5 4 * * *"})",
       "  backup created for app/db (5 4 * * *, keep 3)\n"},
      {{"--keep", "2000000"},
       R"({"database":"shop","databaseType":"postgres","destinationId":"d1","enabled":true,"keepLatestCount":2000000,)"
       R"("postgresId":"pg1","prefix":"db","schedule":"0 2 * * *"})",
       "  backup created for app/db (0 2 * * *, keep 2e+06)\n"},
  };
  for (const auto& c : cases) {
    DB db;
    std::vector<std::string> args = {"dbbackup", "create", "prod", "app/db"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = db.box.run(args);
    EXPECT_EQ(r.out, db.heading() + c.out);
    EXPECT_EQ(r.status, 0);
    // The count is an ASSERT because the next line indexes the first call; going on with an empty
    // list would be undefined behaviour instead of a readable failure.
    ASSERT_EQ(db.panel.calls("backup.create").size(), 1u);
    EXPECT_EQ(db.panel.calls("backup.create")[0].body, c.body);
  }
}

// These errors depend on what the panel answers, so they appear on stdout below the panel's
// heading, unlike the misuses of the next test, which go to stderr before any request.
TEST(DBBackup, ErrorsOfTheActions) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // An --id that matches nothing (m9) gets the same message as a service without configurations.
  // In the two download cases the missing option is reported when --download is absent; once it is
  // given, even with an empty value, the unknown destination is what gets reported.
  const std::vector<Case> cases = {
      {{"dbbackup", "create", "prod", "app/cache"}, "app/cache has kind \"redis\"; db backups support postgres/mysql/mariadb/mongo"},
      {{"dbbackup", "run", "prod", "app/api"}, "app/api has kind \"application\"; db backups support postgres/mysql/mariadb/mongo"},
      {{"dbbackup", "run", "prod", "data/main"}, "several backups configured; pass --id"},
      {{"dbbackup", "run", "prod", "data/main", "--id", "m9"}, "no backup configured (use dbbackup create)"},
      {{"dbbackup", "run", "prod", "data/maria"}, "no backup configured (use dbbackup create)"},
      {{"dbbackup", "create", "prod", "app/db", "--dest", "nope"}, "destination \"nope\" not found"},
      {{"dbbackup", "download", "prod"}, "pass --download DIR"},
      {{"dbbackup", "download", "prod", "--download", "", "--dest", "zzz"}, "destination \"zzz\" not found"},
  };
  for (const auto& c : cases) {
    DB db;
    RunResult r = db.box.run(c.args);
    EXPECT_EQ(r.out, db.heading() + "  error: " + c.error + "\n") << c.args[1];
    EXPECT_EQ(r.status, 1);
    // A `create` that fails on its destination or on the service's kind must stop before the
    // configuration is sent.
    EXPECT_TRUE(db.panel.calls("backup.create").empty());
  }
}

// Arguments are checked before the panel is contacted, so stdout stays empty, without even a
// heading, and the fake has recorded no request. Action names are case-sensitive: "List" is
// refused, though the suggestion still finds "list".
TEST(DBBackup, MisusesStopBeforeAnyRequest) {
  // The list follows unknown-action errors but not the one about --keep. Adding or reordering an
  // action changes this text.
  const std::string kActions = "; dbbackup takes list|create|run|set|rm|files|download|copy|restore";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"dbbackup", "restores", "prod"}, "unknown action \"restores\" for dbbackup (did you mean \"restore\"?)" + kActions},
      {{"dbbackup", "List", "prod"}, "unknown action \"List\" for dbbackup (did you mean \"list\"?)" + kActions},
      {{"dbbackup", "create", "prod", "app/db", "--keep", "three"},
       "--keep must be a whole number, 1 or more (got \"three\")"},
  };
  for (const auto& [args, error] : cases) {
    DB db;
    RunResult r = db.box.run(args);
    EXPECT_EQ(r.out, "") << args[1];
    EXPECT_EQ(r.err, "error: " + error + "\n") << args[1];
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(db.panel.requests().empty()) << args[1];
  }
}

// The service's kind selects the procedure, and the id keeps its JSON type in the body: "k1" with
// quotes, 2 without. Without --env app/db resolves to production's pg1, with --env staging to pg2;
// --id settles the choice between the two configurations of data/main.
TEST(DBBackup, RunTriggersTheProcedureOfTheKind) {
  struct Case {
    std::vector<std::string> args;
    std::string proc, body, out;
  };
  const std::vector<Case> cases = {
      {{"dbbackup", "run", "prod", "app/db"}, "backup.manualBackupPostgres", R"({"backupId":"k1"})",
       "  backup triggered for app/db\n"},
      {{"dbbackup", "run", "prod", "app/db", "--env", "staging"}, "backup.manualBackupPostgres", R"({"backupId":2})",
       "  backup triggered for app/db\n"},
      {{"dbbackup", "run", "prod", "data/main", "--id", "m2"}, "backup.manualBackupMySql", R"({"backupId":"m2"})",
       "  backup triggered for data/main\n"},
  };
  for (const auto& c : cases) {
    DB db;
    RunResult r = db.box.run(c.args);
    EXPECT_EQ(r.out, db.heading() + c.out);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(db.panel.calls(c.proc).size(), 1u) << c.proc;
    EXPECT_EQ(db.panel.calls(c.proc)[0].body, c.body);
  }
  // The trigger is reported before the destination is looked up.
  DB db;
  // Replaces the default answer without backups by one whose destination matches neither d1 nor 5.
  // The backup has been started by the time the lookup fails, so both lines appear and the call is
  // recorded.
  db.panel.on("mariadb.one", fake::ok({{"backups", json::array({config("r1", "maria", "gone")})}}));
  RunResult r = db.box.run({"dbbackup", "run", "prod", "data/maria"});
  EXPECT_EQ(r.out, db.heading() + "  backup triggered for data/maria\n  error: destination \"gone\" not found\n");
  EXPECT_EQ(db.panel.calls("backup.manualBackupMariadb").size(), 1u);
}

// `set` reads the configuration with backup.one, lays the options over it and sends the result to
// backup.update. The body has a fixed set of members: "extra" is dropped although the panel
// returned it, and serviceName, absent from the answer, is sent as null.
TEST(DBBackup, SetSendsTenMembers) {
  const json current = {{"backupId", "k1"},       {"schedule", "0 2 * * *"}, {"prefix", "db"},
                        {"destinationId", "d1"},  {"database", "shop"},      {"databaseType", "postgres"},
                        {"enabled", true},        {"keepLatestCount", 7},    {"metadata", {{"a", 1}}},
                        {"extra", "not sent"}};
  struct Case {
    std::vector<std::string> extra;
    std::string body;
  };
  // Without options the current values go back unchanged, metadata included. The word after
  // --enable matters: "false" switches the backup off, while "no" leaves enabled true. Here --dest
  // is sent as typed, "main", where `create` would send the id.
  const std::vector<Case> cases = {
      {{},
       R"({"backupId":"k1","database":"shop","databaseType":"postgres","destinationId":"d1","enabled":true,)"
       R"("keepLatestCount":7,"metadata":{"a":1},"prefix":"db","schedule":"0 2 * * *","serviceName":null})"},
      {{"--enable", "false", "--keep", "3", "--dest", "main", "--schedule", "1 1 * * *", "--prefix", "q"},
       R"({"backupId":"k1","database":"shop","databaseType":"postgres","destinationId":"main","enabled":false,)"
       R"("keepLatestCount":3,"metadata":{"a":1},"prefix":"q","schedule":"1 1 * * *","serviceName":null})"},
      {{"--enable", "no"},
       R"({"backupId":"k1","database":"shop","databaseType":"postgres","destinationId":"d1","enabled":true,)"
       R"("keepLatestCount":7,"metadata":{"a":1},"prefix":"db","schedule":"0 2 * * *","serviceName":null})"},
  };
  for (const auto& c : cases) {
    DB db;
    db.panel.on("backup.one", fake::ok(current));
    std::vector<std::string> args = {"dbbackup", "set", "prod", "k1"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = db.box.run(args);
    EXPECT_EQ(r.out, db.heading() + "  backup k1 updated\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(db.panel.calls("backup.one").at(0).query, "backupId=k1");
    EXPECT_EQ(db.panel.calls("backup.update").at(0).body, c.body);
  }
}

TEST(DBBackup, RemoveAndFiles) {
  DB db;
  RunResult rm = db.box.run({"dbbackup", "rm", "prod"});
  EXPECT_EQ(rm.out, db.heading() + "  backup  removed\n");
  EXPECT_EQ(db.panel.calls("backup.remove").at(0).body, R"({"backupId":""})");

  struct Case {
    std::vector<std::string> extra;
    fake::Reply answer;
    std::string query, out;
  };
  // A missing and an empty --search both ask for "/", sent as %2F. The query is form-encoded, so
  // "db/x y" becomes db%2Fx+y. Entries that are not strings are printed as compact JSON, and an
  // answer that is an object instead of a list becomes a single row.
  const std::vector<Case> cases = {
      {{}, fake::ok(json::array({"db/a.sql.gz", json{{"n", 1}}})), "destinationId=d1&search=%2F",
       "FILE\ndb/a.sql.gz\n{\"n\":1}\n"},
      {{"--search="}, fake::ok(json::array()), "destinationId=d1&search=%2F", "FILE\n"},
      {{"--dest", "other", "--search", "db/x y"}, fake::ok({{"files", 0}}), "destinationId=5&search=db%2Fx+y",
       "FILE\n{\"files\":0}\n"},
  };
  for (const auto& c : cases) {
    DB files;
    files.panel.on("backup.listBackupFiles", c.answer);
    std::vector<std::string> args = {"dbbackup", "files", "prod"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = files.box.run(args);
    EXPECT_EQ(r.out, files.heading() + c.out);
    EXPECT_EQ(files.panel.calls("backup.listBackupFiles").at(0).query, c.query);
  }
}

TEST(DBBackup, RunWaitsForTheFileAndCopyMirrorsTheNewest) {
  REQUIRE_OBJECT_STORE();
  Stage s;
  s.panel.seedProjects(catalogue());
  // The configuration has a null destination, so the run has to settle on a destination by itself;
  // d1 is the one registered below.
  s.panel.on("postgres.one", fake::ok({{"backups", json::array({config("k1", "db", json())})}}));
  s.destinations({destination("d1", "main", s.http())});
  // Stands in for the panel's work: the dump appears in the store during the trigger call, after
  // the program could have looked at what was there before. The lambda holds a reference to s,
  // which outlives both runs.
  s.panel.onCall("backup.manualBackupPostgres", [&s](const fake::Recorded&) {
    s.store->put("backups", "db/shop-new.sql.gz", "new dump");
    return fake::ok(nullptr);
  });
  // This older dump is present before the run, so `run` has to tell the new file from it and not
  // simply take whatever matches.
  s.store->seed("backups", "db/shop-old.sql.gz", "old dump", 1700000000);
  s.mirrorEnv();
  RunResult run = s.box.run({"dbbackup", "run", "prod", "app/db", "--download", "got"});
  // Both names drop the object's folder and add the panel: db/shop-new.sql.gz is saved as
  // prod-shop-new.sql.gz and mirrored as prod/shop-new.sql.gz. That keeps equal file names of
  // different panels apart.
  EXPECT_EQ(run.out, s.heading() + "  backup triggered for app/db\n  downloaded got/prod-shop-new.sql.gz\n" +
                         shaLine("new dump", "got/prod-shop-new.sql.gz") + "  copied to mirror/prod/shop-new.sql.gz\n" +
                         shaLine("new dump", "mirror/prod/shop-new.sql.gz"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fake::readFile(s.box.dir() + "/got/prod-shop-new.sql.gz"), "new dump");

  // The search text is a prefix that fits shop-old and leaves out shop-new, so the copy has to
  // take the older file although a newer one exists. --to-prefix goes in front of the panel's
  // name, giving keep/prod/.
  RunResult copy = s.box.run({"dbbackup", "copy", "prod", "--search", "db/shop-o", "--to-prefix", "keep",
                              "--to-bucket", "", "--json"});
  EXPECT_EQ(recordsWithoutTime(copy.out), json::array({{{"panel", "prod"},
              {"result", "copied to mirror/keep/prod/shop-old.sql.gz"},
              {"sha256", vantorel::sha256Hex("old dump")},
              {"bytes", "8"}}}))
      << copy.out;
  EXPECT_EQ(s.store->read("mirror", "keep/prod/shop-old.sql.gz"), "old dump");
  expectNoSecret(run.out + run.err + copy.out + copy.err);
}

TEST(DBBackup, LargeObjectsAreMirroredInParts) {
  REQUIRE_OBJECT_STORE();
  Stage s;
  // 70 MiB is not a multiple of the 8 MiB part size, so the last part is a short one: 8 × 8 + 6 =
  // 70.
  std::string big(70u << 20, '\0');
  // Marks the start of each 4096-byte block with the block's number modulo 256, so the content is
  // not one constant byte; the pattern repeats every 1 MiB.
  for (size_t i = 0; i < big.size(); i += 4096)
    big[i] = static_cast<char>(i / 4096);
  s.store->seed("backups", "db/big.dump", big, 1700000000);
  s.destinations({destination("d1", "main", s.http())});
  s.mirrorEnv();
  // Drops the entries made while setting up, so the counts below cover the copy alone.
  s.store->clearLog();
  RunResult r = s.box.run({"dbbackup", "copy", "prod", "--search", "db/"});
  EXPECT_EQ(r.out, s.heading() + "  copied to mirror/prod/big.dump\n" + shaLine(big, "mirror/prod/big.dump"));
  EXPECT_EQ(r.status, 0) << r.err;
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 70 MiB strings on a failure.
  EXPECT_TRUE(s.store->read("mirror", "prod/big.dump") == big);
  auto log = s.store->log();
  // An S3 multipart upload has three steps: a POST with ?uploads opens it, one PUT per part
  // carries the data, and a POST with the upload id completes it. The object does not exist under
  // its key until that last request.
  EXPECT_EQ(countLines(log, "POST /mirror/prod/big.dump?uploads= 200"), 1u);
  // 8 MiB parts: eight whole ones and 6 MiB.
  for (int part = 1; part <= 9; ++part)
    EXPECT_EQ(countLines(log, "PUT /mirror/prod/big.dump?partNumber=" + std::to_string(part) + "&uploadId="), 1u);
  // A tenth part would mean a different part size or an empty trailing part. In the loop above,
  // the "&uploadId=" after the number keeps part 1 from also matching part 10.
  EXPECT_EQ(countLines(log, "PUT /mirror/prod/big.dump?partNumber=10"), 0u);
  EXPECT_EQ(countLines(log, "POST /mirror/prod/big.dump?uploadId="), 1u);
}

// Two panels that carry data on one store: what a backup of the first
// writes, a restore on the second reads back.
struct TwoPanels {
  // Declared before the panels because their constructors take it: members are built in this order
  // and destroyed in reverse, so the store outlives both panels.
  fake::ObjectStore store{{{kAccess, kSecret}}};
  fake::DataPanel source;
  fake::DataPanel target;
  fake::Sandbox box;

  // Panels of `version`: with environments, or (older ones) without.
  explicit TwoPanels(const std::string& version = "v0.30.2") : source(store, version), target(store, version) {
    store.createBucket("backups");
    const json db = {{"postgresId", "pg1"}, {"name", "db"}, {"appName", "db-pg1"}, {"databaseName", "shop"},
                     {"applicationStatus", "done"}};
    const json services = {{"postgres", json::array({db})}};
    // Both panels get the same service ids and the same destination on the shared store, so a key
    // written through one is valid on the other. The rows of the databases are set per panel by
    // the tests.
    for (fake::DataPanel* panel : {&source, &target}) {
      panel->objects.add("destinations", destination("d1", "main", "http://" + store.endpoint()));
      json project = {{"name", "shop"}};
      // The comparison is exact: any version string other than "v0.30.2" gets the older layout,
      // with the service lists directly in the project instead of inside an environment. A test
      // for another newer version has to extend this condition.
      if (version == "v0.30.2") {
        json environment = services;
        environment["name"] = "production";
        project["environments"] = json::array({environment});
      } else
        project.update(services);
      panel->model.addProject(project);
    }
    box.writePanels({{"src", source.url(), fake::kPanelKey}, {"dst", target.url(), fake::kPanelKey}});
    box.setEnv("VANTOREL_BACKUP_POLL", "0");
  }
};

TEST(DBBackup, ABackupOfOnePanelRestoredOnAnotherCarriesItsData) {
  REQUIRE_OBJECT_STORE();
  TwoPanels s;
  s.source.setData("shop", "db", "rows of the source\n");
  // The target starts with different rows, so the final comparison can succeed only if the restore
  // really replaced them.
  s.target.setData("shop", "db", "rows about to be replaced\n");
  RunResult create = s.box.run({"dbbackup", "create", "src", "shop/db", "--prefix", "daily"});
  EXPECT_EQ(create.status, 0) << create.out << create.err;
  RunResult run = s.box.run({"dbbackup", "run", "src", "shop/db"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // A newer panel names the file by the service's appName, the prefix and
  // the database.
  ASSERT_EQ(s.source.written().size(), 1u);
  const std::string key = s.source.written()[0];
  // rfind with position 0 looks at the start of the string alone, so this is a starts-with test.
  // The rest of the name, after "shop-", is left open.
  EXPECT_EQ(key.rfind("db-pg1/daily/shop-", 0), 0u) << key;

  RunResult restore = s.box.run({"dbbackup", "restore", "dst", "shop/db", "--file", key, "--yes"});
  EXPECT_EQ(restore.status, 0) << restore.out << restore.err;
  EXPECT_NE(restore.out.find("Restore completed successfully!\n  restored shop/db from " + key + "\n"),
            std::string::npos)
      << restore.out;
  EXPECT_EQ(s.target.data("shop", "db"), "rows of the source\n");
  // The full call lists are compared, so an additional recorded action on either panel fails the
  // test: the source is not asked to restore, and the target gets no backup configuration of its
  // own.
  EXPECT_EQ(s.source.calls(), (std::vector<std::string>{"backup.create", "backup.manualBackupPostgres"}));
  EXPECT_EQ(s.target.calls(), std::vector<std::string>{"backup.restoreBackupWithLogs"});
  expectNoSecret(run.out + run.err + restore.out + restore.err);
}

TEST(DBBackup, AnOlderPanelNamesTheFileByItsPrefixAloneAndAFailedRunWritesNothing) {
  REQUIRE_OBJECT_STORE();
  TwoPanels s("v0.24.12");
  s.source.setData("shop", "db", "old rows");
  // The slashes around the prefix have to disappear: "/daily/" leads to a key starting with
  // "daily/shop-", with no empty folder in front and no double slash.
  ASSERT_EQ(s.box.run({"dbbackup", "create", "src", "shop/db", "--prefix", "/daily/"}).status, 0);
  // Fails just the next call, so the same command can be repeated right after it and succeed. The
  // single written file counted later then comes from the second run.
  s.source.failOnce("backup.manualBackupPostgres");
  RunResult failed = s.box.run({"dbbackup", "run", "src", "shop/db"});
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_TRUE(s.source.written().empty());
  RunResult run = s.box.run({"dbbackup", "run", "src", "shop/db"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  ASSERT_EQ(s.source.written().size(), 1u);
  const std::string key = s.source.written()[0];
  EXPECT_EQ(key.rfind("daily/shop-", 0), 0u) << key;
  EXPECT_EQ(s.store.read("backups", key), "old rows");

  // The service is stopped around the restore, as a move does it.
  EXPECT_TRUE(s.target.running("shop", "db"));
  ASSERT_EQ(s.box.run({"svc", "stop", "dst", "shop/db"}).status, 0);
  EXPECT_FALSE(s.target.running("shop", "db"));
  RunResult restore = s.box.run({"dbbackup", "restore", "dst", "shop/db", "--file", key, "--yes"});
  EXPECT_EQ(restore.status, 0) << restore.out << restore.err;
  ASSERT_EQ(s.box.run({"svc", "start", "dst", "shop/db"}).status, 0);
  EXPECT_TRUE(s.target.running("shop", "db"));
  EXPECT_EQ(s.target.data("shop", "db"), "old rows");
  // The order is the point here: the restore has to fall between the stop and the start. The check
  // comes before the restore of a missing file below, which could add a call to the list.
  EXPECT_EQ(s.target.calls(),
            (std::vector<std::string>{"postgres.stop", "backup.restoreBackupWithLogs", "postgres.start"}));
  ASSERT_EQ(s.target.inputs("backup.restoreBackupWithLogs").size(), 1u);
  EXPECT_EQ(s.target.inputs("backup.restoreBackupWithLogs")[0].value("backupFile", ""), key);

  // A restore of a file that is not there says so and changes nothing.
  RunResult missing = s.box.run({"dbbackup", "restore", "dst", "shop/db", "--file", "daily/none.sql.gz", "--yes"});
  // The failure has to reach the exit status, and the earlier restored rows must still be there,
  // so a missing file is not treated as an empty dump.
  EXPECT_EQ(missing.status, 1) << missing.out;
  EXPECT_EQ(s.target.data("shop", "db"), "old rows");
}

}  // namespace

// The panel's error for a failed listing quotes the storage command it ran,
// secret key included; the key never reaches the screen.
TEST(DBBackup, FilesErrorKeepsTheStorageSecretOut) {
  // The value contains '/' and '+', which are special in URLs and in regular expressions, so
  // masking has to match it literally. The error text holds it twice, because replacing the first
  // occurrence alone would still leak it.
  const std::string secret = "s3cr3t/Key+value";
  const std::string quoted = "Command failed: rclone lsf --s3-access-key-id=AKID --s3-secret-access-key=";
  for (bool jsonOut : {false, true}) {
    DB db;
    // The destination answer includes the key, as the masking needs to know which text to hide.
    // The access key id stays readable in the expected message.
    db.panel.on("destination.all", fake::ok(json::array({{{"destinationId", "d1"}, {"name", "main"},
                                                          {"accessKey", "AKID"}, {"secretAccessKey", secret}}})));
    db.panel.on("backup.listBackupFiles",
                fake::status(500, R"({"message":")" + quoted + secret + R"( :s3:b/ and again )" + secret + R"("})"));
    std::vector<std::string> args = {"dbbackup", "files", "prod"};
    if (jsonOut)
      args.push_back("--json");
    RunResult r = db.box.run(args);
    const std::string message = "500 Internal Server Error: {\"message\":\"" + quoted + "*** :s3:b/ and again ***\"}";
    // The message contains quotes of its own, so dump() escapes it before it is placed in the
    // expected array. Comparing parsed values leaves the layout of the output out of the test.
    if (jsonOut)
      EXPECT_EQ(nlohmann::json::parse(r.out),
                nlohmann::json::parse(R"([{"error":)" + nlohmann::json(message).dump() + R"(,"panel":"prod"}])"));
    else
      EXPECT_EQ(r.out, db.heading() + "  error: " + message + "\n");
    EXPECT_EQ(r.out.find(secret), std::string::npos);
    EXPECT_EQ(r.err.find(secret), std::string::npos);
    EXPECT_EQ(r.status, 1);
  }
}
