// dbbackup create|list|set|files|rm and backup, up to where the panel needs
// Docker, against a destination of the suite's own (its storage address is a
// loopback port nobody listens on).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "realpanel/kit.h"
#include "realpanel/world.h"

namespace realpanel {
namespace {

using fake::RunResult;

// The answer of `sql` from the panel's own database, or "error: ..." when it
// cannot be asked. Only for what no procedure shows.
std::string askDatabase(const std::string& sql) {
  const char* port = std::getenv("REALPANEL_PG_PORT");
  const char* path = std::getenv("PATH");
  std::string psql;
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (std::filesystem::exists(std::string(dir) + "/psql"))
      psql = std::string(dir) + "/psql";
  if (psql.empty())
    return "error: psql not found";
  fake::RunResult r = fake::runProgram(
      psql, {"-h", "127.0.0.1", "-p", port && *port ? port : "5440", "-U", "dokploy", "-d", "dokploy", "-tAc", sql},
      {{"PATH", path ? path : "/usr/bin:/bin"}}, "/");
  if (r.status != 0)
    return "error: " + r.err;
  return r.out.substr(0, r.out.find('\n'));
}

class Backups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    destName_ = runTag() + "-dest";
    const std::string secret = "suite-secret-" + runTag();
    addSecret(secret);
    Tool tool;
    json made = tool.raw("POST", "destination.create",
                         {{"name", destName_},
                          {"provider", "Other"},
                          {"accessKey", "suite-access"},
                          {"secretAccessKey", secret},
                          {"bucket", "vantorel-suite"},
                          {"region", "us-east-1"},
                          {"endpoint", "http://127.0.0.1:9"},
                          {"additionalFlags", json::array()}});
    destId_ = textAt(made, {"destinationId"});
    ASSERT_FALSE(destId_.empty()) << "destination.create";
    const std::string id = destId_;
    atEnd("destination " + destName_, [id] {
      return Tool().attempt("POST", "destination.remove", {{"destinationId", id}});
    });
  }

  // The web-server backup configurations of the user that point at the
  // suite's destination.
  static json webServerConfigs(const Tool& tool) {
    json out = json::array();
    for (const json& b : valueAt(tool.raw("GET", "user.getBackups"), {"backups"}))
      if (textAt(b, {"destinationId"}) == destId_)
        out.push_back(b);
    return out;
  }

  static std::string destName_, destId_;
};

std::string Backups::destName_, Backups::destId_;

TEST_F(Backups, DatabaseBackupConfigurations) {
  Tool tool;
  const Service& db = world().db;
  RunResult create =
      tool.run({"dbbackup", "create", "rp", db.ref(), "--dest", destName_, "--schedule", "0 3 * * *", "--keep", "3"});
  EXPECT_EQ(create.out, heading() + "  backup created for " + db.ref() + " (0 3 * * *, keep 3)\n") << shown(create);
  EXPECT_EQ(create.status, 0);
  json configs = valueAt(db.record(tool), {"backups"});
  ASSERT_EQ(configs.size(), 1u) << "configurations of " << db.ref();
  const std::string id = textAt(configs[0], {"backupId"});
  json want = {{"schedule", "0 3 * * *"},    {"keepLatestCount", 3}, {"enabled", true},
               {"database", "shop"},         {"prefix", "db"},       {"destinationId", destId_},
               {"databaseType", "postgres"}, {"postgresId", db.id}};
  for (const auto& [name, value] : want.items())
    EXPECT_EQ(configs[0][name], value) << name;

  RunResult list = tool.run({"dbbackup", "list", "rp", db.ref(), "--json"});
  EXPECT_EQ(records(list), json::array({{{"backup", id},
                                         {"database", "shop"},
                                         {"dest", destId_},
                                         {"enabled", "true"},
                                         {"keep", "3"},
                                         {"panel", "rp"},
                                         {"prefix", "db"},
                                         {"schedule", "0 3 * * *"},
                                         {"service", db.ref()}}}))
      << shown(list);

  RunResult set = tool.run({"dbbackup", "set", "rp", id, "--schedule", "30 4 * * *", "--keep", "4", "--enable", "false",
                            "--prefix", "nightly"});
  EXPECT_EQ(set.out, heading() + "  backup " + id + " updated\n") << shown(set);
  json stored = tool.raw("GET", "backup.one", {{"backupId", id}});
  want = {{"schedule", "30 4 * * *"}, {"keepLatestCount", 4},     {"enabled", false},          {"database", "shop"},
          {"prefix", "nightly"},      {"destinationId", destId_}, {"databaseType", "postgres"}};
  for (const auto& [name, value] : want.items())
    EXPECT_EQ(stored[name], value) << name;

  RunResult rm = tool.run({"dbbackup", "rm", "rp", id});
  EXPECT_EQ(rm.out, heading() + "  backup " + id + " removed\n") << shown(rm);
  EXPECT_EQ(valueAt(db.record(tool), {"backups"}), json::array());
}

// Without --search the whole destination is listed. The panel lists with
// rclone: here it then fails for want of rclone or of the storage, but only
// after it has taken the input.
TEST_F(Backups, FilesWithoutSearchPassTheInputCheck) {
  Tool tool;
  RunResult files = tool.run({"dbbackup", "files", "rp", "--dest", destName_});
  EXPECT_FALSE(has(files.out, "Input validation failed")) << shown(files);
  // v0.30 says "Command execution failed", v0.24 "Command failed: rclone ..." (its command line).
  EXPECT_TRUE(files.status == 0 || has(files.out, "Command execution failed") ||
              has(files.out, "Command failed: rclone "))
      << shown(files);
}

// The web-server backup makes its configuration for the calling user, finds
// it, and triggers it; the panel then fails for want of its postgres
// container. A second run reuses the configuration.
TEST_F(Backups, WebServerBackupUpToDocker) {
  Tool tool;
  for (int run = 1; run <= 2; ++run) {
    RunResult r = tool.run({"backup", "rp", "--dest", destName_, "--keep", run == 1 ? "9" : "2"});
    EXPECT_EQ(r.status, 1) << shown(r);
    EXPECT_FALSE(has(r.out, "created backup config but cannot find it")) << shown(r);
    EXPECT_TRUE(has(r.out, "  error: ") && has(r.out, "postgres container not found")) << shown(r);

    json configs = webServerConfigs(tool);
    ASSERT_EQ(configs.size(), 1u) << "web-server configurations for the destination after run " << run;
    json want = {
        {"databaseType", "web-server"},   {"userId", world().userId}, {"keepLatestCount", 9}, {"enabled", false},
        {"prefix", "dokploy-web-server"}, {"schedule", "0 0 * * *"},  {"database", "dokploy"}};
    for (const auto& [name, value] : want.items())
      EXPECT_EQ(configs[0][name], value) << name << " after run " << run;
  }
  // No procedure lists configurations that belong to nobody.
  EXPECT_EQ(
      askDatabase("select count(*) from backup where \"destinationId\" = '" + destId_ + "' and \"userId\" is null"),
      "0")
      << "configurations without a user";
}

}  // namespace
}  // namespace realpanel
