// What a panel's error may quote back of a destination's secret, and where
// the new file of a backup is looked for.
#include <gtest/gtest.h>

#include <ctime>

#include "commands/backup_steps.h"
#include "support/storage_fixture.h"

namespace {

using namespace vantorel;

TEST(BackupSteps, ErrorsNeverShowTheStorageSecret) {
  const nlohmann::json dest = {{"secretAccessKey", "S3cr3t/Key"}};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"denied for S3cr3t/Key", "denied for ***"},
      {"Command failed: rclone ls --s3-secret-access-key=\"S3cr3t/Key\" :s3:b",
       "Command failed: rclone ls --s3-secret-access-key=*** :s3:b"},
      {"rclone --s3-secret-access-key 'other' --s3-access-key-id AK", "rclone --s3-secret-access-key *** --s3-access-key-id AK"},
      {"rclone --s3-secret-access-key=a --s3-secret-access-key=b", "rclone --s3-secret-access-key=*** --s3-secret-access-key=***"},
      {"ends with --s3-secret-access-key", "ends with --s3-secret-access-key"},
      {"Command failed: PGPASSWORD=pg-pw mysql --password 'x y' db", "Command failed: PGPASSWORD=*** mysql --password *** db"},
  };
  for (const auto& [text, shown] : cases) {
    const Err err = withoutSecrets(Err::refusal(text, 500), dest);
    EXPECT_EQ(err.text(), shown);
    EXPECT_EQ(err.status(), 500);
  }
}

// A prefix is looked under as the panel writes it into a key, so that "db"
// never takes the files of "db-pg1/".
TEST(BackupSteps, FilesAreLookedForInEveryLayoutOfThePanels) {
  using nlohmann::json;
  struct Case {
    json config;
    std::string tail;
    std::vector<std::string> prefixes;
  };
  const std::vector<Case> cases = {
      {{{"prefix", "db"}}, "", {"db/"}},
      {{{"prefix", "db"}, {"appName", ""}}, "", {"db/"}},
      {{{"prefix", "db"}, {"appName", "postgres-x1"}}, "", {"postgres-x1/db/", "db/"}},
      {{{"prefix", " /db/ "}, {"appName", "postgres-x1"}}, "", {"postgres-x1/db/", "db/"}},
      {{{"appName", "postgres-x1"}}, "", {"postgres-x1/", ""}},
      {{{"prefix", ""}}, "", {""}},
      {{{"prefix", "vols"}, {"appName", "app-a1"}}, "data-", {"app-a1/vols/data-", "vols/data-"}},
      {{{"prefix", ""}}, "data-", {"data-"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(filePrefixesOf(c.config, c.tail), c.prefixes) << c.config.dump() << " " << c.tail;
}

// A panel that keeps its files under APPNAME/PREFIX/: the backup's new file
// is found there, and downloaded.
TEST(BackupSteps, TheNewFileIsFoundUnderTheAppNameOfItsBackup) {
  REQUIRE_OBJECT_STORE();
  using namespace backup_test;
  Stage s;
  s.destinations({destination("d1", "main", s.http())});
  const json config = {{"backupId", "b1"}, {"databaseType", "web-server"}, {"destinationId", "d1"},
                       {"prefix", "dokploy-web-server"}, {"appName", "dokploy-a1"}};
  s.panel.on("user.getBackups", fake::ok(json{{"id", "u1"}, {"backups", json::array({config})}}));
  const std::string key = "dokploy-a1/dokploy-web-server/web.sql.gz";
  s.panel.onCall("backup.manualBackupWebServer", [&s, key](const fake::Recorded&) {
    s.store->put("backups", key, "web");
    return fake::ok(nullptr);
  });
  fake::RunResult r = s.box.run({"backup", "prod", "--download", "out"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  downloaded out/prod-web.sql.gz\n"), std::string::npos) << r.out;
  EXPECT_EQ(fake::readFile(s.box.dir() + "/out/prod-web.sql.gz"), "web");
}

}  // namespace
