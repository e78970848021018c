// `backup`: finding or creating the web-server backup configuration,
// triggering it, then waiting for the new file, downloading and mirroring it.
#include <filesystem>

#include "support/silent_listener.h"
#include "support/storage_fixture.h"

namespace {

using namespace backup_test;
using fake::RunResult;

json webServerConfig(const json& id, const json& destinationId) {
  return {{"backupId", id},
          {"databaseType", "web-server"},
          {"destinationId", destinationId},
          {"prefix", "dokploy-web-server"}};
}

// The answer of user.getBackups: the record of the key's user, "u1".
json backups(const std::vector<json>& configs) {
  return {{"id", "u1"}, {"email", "ops@example.com"}, {"backups", json(configs)}};
}

TEST(BackupCommand, FindsOrCreatesTheConfigurationAndTriggersIt) {
  const std::string created =
      R"({"database":"dokploy","databaseType":"web-server","destinationId":"d1","enabled":false,)"
      R"("keepLatestCount":KEEP,"prefix":"dokploy-web-server","schedule":"0 0 * * *","userId":"u1"})";
  auto createBody = [&](const std::string& keep) {
    std::string body = created;
    return body.replace(body.find("KEEP"), 4, keep);
  };
  // When the first listing fails the user is unknown and left out.
  std::string withoutUser = createBody("5");
  withoutUser.replace(withoutUser.find(R"(,"userId":"u1")"), 14, "");
  struct Case {
    std::string name;
    std::vector<fake::Reply> listings;  // successive answers of user.getBackups
    std::vector<std::string> extra;
    std::string createBody;  // "" when no create is expected
    std::string triggerBody;
    std::string out;
    int status;
  };
  const json mine = webServerConfig("b1", "d1");
  const std::vector<Case> cases = {
      {"first run creates", {fake::ok(backups({})), fake::ok(backups({mine}))}, {}, createBody("5"),
       R"({"backupId":"b1"})", "  web-server backup triggered to main\n", 0},
      {"keep on the first run", {fake::ok(backups({})), fake::ok(backups({mine}))}, {"--keep", "9"}, createBody("9"),
       R"({"backupId":"b1"})", "  web-server backup triggered to main\n", 0},
      {"existing configuration is reused", {fake::ok(backups({mine}))}, {"--keep", "9"}, "", R"({"backupId":"b1"})",
       "  web-server backup triggered to main\n", 0},
      {"identifier sent as received",
       {fake::ok(backups({json{{"backupId", 7}, {"databaseType", "postgres"}, {"destinationId", "d1"}},
                          webServerConfig(8, "d1")}))},
       {}, "", R"({"backupId":8})", "  web-server backup triggered to main\n", 0},
      {"another destination's configuration is not reused",
       {fake::ok(backups({webServerConfig("b0", "d9")})), fake::ok(backups({webServerConfig("b0", "d9"), mine}))},
       {}, createBody("5"), R"({"backupId":"b1"})", "  web-server backup triggered to main\n", 0},
      {"failing listing leads to a create", {fake::status(500, "down"), fake::ok(backups({mine}))}, {},
       withoutUser, R"({"backupId":"b1"})", "  web-server backup triggered to main\n", 0},
      {"created but not found", {fake::ok(backups({}))}, {}, createBody("5"), "",
       "  error: created backup config but cannot find it\n", 1},
      {"created but the listing fails", {fake::ok(backups({})), fake::status(500, "down")}, {}, createBody("5"), "",
       "  error: created backup config but cannot find it\n", 1},
  };
  for (const auto& c : cases) {
    fake::PanelFixture f;
    f.panel.on("destination.all", fake::ok(json::array({json{{"destinationId", "d1"}, {"name", "main"}}})));
    f.panel.onSequence("user.getBackups", c.listings);
    f.panel.on("backup.create", fake::ok(nullptr));
    f.panel.on("backup.manualBackupWebServer", fake::ok(nullptr));
    std::vector<std::string> args = {"backup", "prod"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = f.box.run(args);
    EXPECT_EQ(r.out, f.heading() + c.out) << c.name;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status) << c.name;
    auto creates = f.panel.calls("backup.create");
    ASSERT_EQ(creates.size(), c.createBody.empty() ? 0u : 1u) << c.name;
    if (!creates.empty()) {
      EXPECT_EQ(creates[0].body, c.createBody) << c.name;
    }
    auto triggers = f.panel.calls("backup.manualBackupWebServer");
    ASSERT_EQ(triggers.size(), c.triggerBody.empty() ? 0u : 1u) << c.name;
    if (!triggers.empty()) {
      EXPECT_EQ(triggers[0].body, c.triggerBody) << c.name;
    }
  }
}

TEST(BackupCommand, DestinationIsSentAsReceivedAndNothingWaitsWithoutFollowUp) {
  fake::PanelFixture f;
  f.panel.on("destination.all", fake::ok(json::array({json{{"destinationId", 4}, {"name", "a"}},
                                                      json{{"destinationId", 5}, {"name", "b"}}})));
  f.panel.onSequence("user.getBackups", {fake::ok(backups({})), fake::ok(backups({webServerConfig("b5", 5)}))});
  f.panel.on("backup.create", fake::ok(nullptr));
  f.panel.on("backup.manualBackupWebServer", fake::ok(nullptr));
  RunResult r = f.box.run({"backup", "prod", "--dest", "5", "--json"});
  EXPECT_EQ(r.out, "[\n  {\n    \"panel\": \"prod\",\n    \"result\": \"web-server backup triggered to b\"\n  }\n]\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(f.panel.calls("backup.create").at(0).body.find(R"("destinationId":5,)"), std::string::npos);
  EXPECT_EQ(f.panel.callLog(), (std::vector<std::string>{"GET destination.all", "GET user.getBackups",
                                                         "POST backup.create", "GET user.getBackups",
                                                         "POST backup.manualBackupWebServer"}));
}

// A panel whose web-server backup writes `key` into the store when triggered,
// with a last-modified time `age` seconds in the past (none: as stored).
void backupWrites(Stage& s, const std::string& key, int age = 0) {
  s.destinations({destination("d1", "main", s.http())});
  s.panel.on("user.getBackups", fake::ok(backups({webServerConfig("b1", "d1")})));
  s.panel.onCall("backup.manualBackupWebServer", [&s, key, age](const fake::Recorded&) {
    if (!key.empty()) {
      s.store->put("backups", key, "backup of " + key);
      if (age)
        s.store->setModified("backups", key, static_cast<long long>(std::time(nullptr)) - age);
    }
    return fake::ok(nullptr);
  });
}

TEST(BackupCommand, WaitsForTheNewFileThenDownloadsAndMirrorsIt) {
  REQUIRE_OBJECT_STORE();
  const std::string triggered = "  web-server backup triggered to main\n";
  // The sha256 line under the file the panel wrote at `key`, once at `target`.
  auto sha = [](const std::string& key, const std::string& target) { return shaLine("backup of " + key, target); };
  struct Case {
    std::string name;
    std::string key;
    int age;
    std::vector<std::string> extra;
    bool mirrorEnv;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"download into a new folder", "dokploy-web-server/web-1.sql.gz", 0, {"--download", "a/b"}, false,
       triggered + "  downloaded a/b/prod-web-1.sql.gz\n" +
           sha("dokploy-web-server/web-1.sql.gz", "a/b/prod-web-1.sql.gz")},
      {"a file up to a minute old counts as new", "dokploy-web-server/web-2.sql.gz", 30, {"--download", "a"}, false,
       triggered + "  downloaded a/prod-web-2.sql.gz\n" + sha("dokploy-web-server/web-2.sql.gz", "a/prod-web-2.sql.gz")},
      {"mirror from the environment alone", "dokploy-web-server/web-3.sql.gz", 0, {}, true,
       triggered + "  copied to mirror/prod/web-3.sql.gz\n" +
           sha("dokploy-web-server/web-3.sql.gz", "mirror/prod/web-3.sql.gz")},
      {"download and mirror with options", "dokploy-web-server/web-4.sql.gz", 0,
       {"--download", "d", "--to-endpoint", "@store", "--to-bucket", "mirror", "--to-access", kMirrorAccess,
        "--to-secret", kMirrorSecret, "--to-prefix", "/x/y"},
       false,
       triggered + "  downloaded d/prod-web-4.sql.gz\n" + sha("dokploy-web-server/web-4.sql.gz", "d/prod-web-4.sql.gz") +
           "  copied to mirror/x/y/prod/web-4.sql.gz\n" +
           sha("dokploy-web-server/web-4.sql.gz", "mirror/x/y/prod/web-4.sql.gz")},
  };
  for (const auto& c : cases) {
    Stage s;  // a fresh store: the case's file is the only one
    backupWrites(s, c.key, c.age);
    if (c.mirrorEnv)
      s.mirrorEnv();
    std::vector<std::string> args = {"backup", "prod"};
    for (const auto& word : c.extra)
      args.push_back(word == "@store" ? s.http() : word);
    RunResult r = s.box.run(args);
    EXPECT_EQ(r.out, s.heading() + c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    const std::string content = "backup of " + c.key;
    if (c.out.find("downloaded ") != std::string::npos) {
      size_t at = c.out.find("downloaded ") + 11;
      EXPECT_EQ(fake::readFile(s.box.dir() + "/" + c.out.substr(at, c.out.find('\n', at) - at)), content) << c.name;
    }
    if (c.out.find("copied to mirror/") != std::string::npos) {
      size_t at = c.out.find("copied to mirror/") + 17;
      EXPECT_EQ(s.store->read("mirror", c.out.substr(at, c.out.find('\n', at) - at)), content) << c.name;
    }
  }
}

TEST(BackupCommand, GivesUpAfterTwentyFourListings) {
  REQUIRE_OBJECT_STORE();
  struct Case {
    std::string name;
    std::string oldKey;  // "" for an empty prefix
    std::string error;
  };
  const std::vector<Case> cases = {
      {"only an old file", "dokploy-web-server/old.sql.gz",
       "backup file did not appear in time (latest is 2023-11-14T22:13:20Z)"},
      {"nothing at all", "", "no backup file found under \"dokploy-web-server/\""},
  };
  for (const auto& c : cases) {
    Stage s;
    if (!c.oldKey.empty())
      s.store->seed("backups", c.oldKey, "old", 1700000000);
    backupWrites(s, "");
    s.store->clearLog();
    RunResult r = s.box.run({"backup", "prod", "--download", "out"});
    EXPECT_EQ(r.out, s.heading() + "  web-server backup triggered to main\n  error: " + c.error + "\n") << c.name;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(countLines(s.store->log(), "GET /backups?list-type=2&prefix=dokploy-web-server%2F 200"), 24u) << c.name;
    EXPECT_FALSE(std::filesystem::exists(s.box.dir() + "/out/prod-old.sql.gz"));
  }
}

TEST(BackupCommand, RefusedMirrorReportsNoCopy) {
  REQUIRE_OBJECT_STORE();
  Stage s;
  backupWrites(s, "dokploy-web-server/web.sql.gz");
  s.mirrorEnv();
  fake::ClosedPort closed;  // refuses every connection
  struct Case {
    std::vector<std::string> extra;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--to-secret", "not-the-secret"},
       "upload \"mirror/prod/web.sql.gz\": 403 Forbidden: SignatureDoesNotMatch: The request signature we calculated "
       "does not match the signature you provided. Check your key and signing method."},
      {{"--to-bucket", "absent"},
       "upload \"absent/prod/web.sql.gz\": 404 Not Found: NoSuchBucket: The specified bucket does not exist"},
      {{"--to-endpoint", closed.url()},
       "upload \"mirror/prod/web.sql.gz\": Failed to connect to 127.0.0.1 port " + std::to_string(closed.port()) +
           " after N ms: Couldn't connect to server (tried 4 times)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"backup", "prod"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = s.box.run(args);
    EXPECT_EQ(fake::withoutElapsed(r.out), s.heading() + "  web-server backup triggered to main\n  error: " + c.error + "\n");
    EXPECT_EQ(r.status, 1);
    expectNoSecret(r.out + r.err);
    EXPECT_EQ(r.out.find("not-the-secret"), std::string::npos);
  }
}

}  // namespace
