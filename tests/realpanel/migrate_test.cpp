// migrate between the two versions of the run: a project of its own with a
// postgres service that backs up to a destination. Its dry run, the move of
// its configuration alone (the destination arrives and the backup points at
// it; a second run has nothing to do), and the move with its data, which
// stops at the source's backup (the kit has no Docker to run it), leaves the
// source as it was and resumes there on a second run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "realpanel/kit.h"

namespace realpanel {
namespace {

using fake::RunResult;

// The postgres service "db" of project `project` on `tool`'s panel.
json databaseOf(const Tool& tool, const std::string& project) {
  return serviceRecordIn(tool, project, "postgres", "db");
}

class Migrate : public ::testing::Test {
 protected:
  void SetUp() override {
    REALPANEL_NEEDS_PEER();
    project_ = runTag() + "-migrate";
    destination_ = project_ + "-dest";
    Tool tool;
    json made = tool.raw("POST", "project.create", {{"name", project_}, {"description", "migrated"}});
    const std::string projectId = textAt(made, made.contains("environment")
                                                   ? std::vector<std::string>{"project", "projectId"}
                                                   : std::vector<std::string>{"projectId"});
    ASSERT_FALSE(projectId.empty()) << hide(made.dump());
    tool.raw("POST", "postgres.create", inNewProject(made, {{"name", "db"},
                                                            {"appName", project_ + "-db"},
                                                            {"databaseName", "shop"},
                                                            {"databaseUser", "shop"},
                                                            {"databasePassword", newSecret("pg")}}));
    const std::string dbId = textAt(databaseOf(tool, project_), {"postgresId"});
    ASSERT_FALSE(dbId.empty());
    // Stored only: the panel reaches its storage only when a backup runs.
    secretKey_ = newSecret("storage");
    const std::string destinationId = textAt(tool.raw("POST", "destination.create",
                                                      {{"name", destination_},
                                                       {"provider", "Other"},
                                                       {"accessKey", "migrate-access"},
                                                       {"secretAccessKey", secretKey_},
                                                       {"bucket", "vantorel-migrate"},
                                                       {"region", "us-east-1"},
                                                       {"endpoint", "http://127.0.0.1:9"},
                                                       {"additionalFlags", json::array()}}),
                                             {"destinationId"});
    ASSERT_FALSE(destinationId.empty());
    ASSERT_EQ(tool.attempt("POST", "backup.create",
                           {{"schedule", "0 3 * * *"},
                            {"enabled", true},
                            {"prefix", "nightly"},
                            {"destinationId", destinationId},
                            {"keepLatestCount", 5},
                            {"database", "shop"},
                            {"postgresId", dbId},
                            {"databaseType", "postgres"}}),
              "");
  }

  // Everything the case made, on both panels, whatever failed.
  void TearDown() override {
    if (project_.empty())
      return;
    TwoPanelTool here("rp"), peer("peer");
    for (const Tool* tool : {static_cast<const Tool*>(&here), static_cast<const Tool*>(&peer)}) {
      for (const std::string& name : {project_, project_ + "-b", project_ + "-c"})
        removeProjectNamed(*tool, name);  // what a failed case left, if anything
      const json dest = findBy(tool->raw("GET", "destination.all"), "name", destination_);
      if (dest.is_object())
        tool->attempt("POST", "destination.remove", {{"destinationId", textAt(dest, {"destinationId"})}});
    }
  }

  std::string project_, destination_, secretKey_;
};

TEST_F(Migrate, ConfigurationAloneThenDataThatStopsAtTheSourcesBackup) {
  TwoPanelTool tool;
  TwoPanelTool peer("peer");
  const std::string target = project_ + "-b";

  // A dry run shows every step and changes nothing.
  RunResult r = tool.run({"migrate", "rp:" + project_, "peer:" + target, "--dry-run"});
  ASSERT_EQ(r.status, 0) << shown(r);
  EXPECT_TRUE(has(r.out, "+ create destination " + destination_ + "\n")) << shown(r);
  EXPECT_TRUE(has(r.out, "back up " + project_ + ":production/db on rp\n")) << shown(r);
  EXPECT_TRUE(has(r.out, "restore " + target + ":production/db on peer from the new backup\n")) << shown(r);
  EXPECT_TRUE(findBy(peer.raw("GET", "project.all"), "name", target).is_null());
  EXPECT_TRUE(findBy(peer.raw("GET", "destination.all"), "name", destination_).is_null());
  EXPECT_FALSE(has(r.out + r.err, secretKey_));

  // The configuration alone: the destination arrives with its secret and
  // the backup points at it; a second run has nothing to do.
  r = tool.run({"migrate", "rp:" + project_, "peer:" + target, "--no-data", "--yes"});
  ASSERT_EQ(r.status, 0) << shown(r);
  EXPECT_TRUE(has(r.out, "  created destination " + destination_ + "\n")) << shown(r);
  EXPECT_FALSE(has(r.out + r.err, secretKey_));
  const json arrived = findBy(peer.raw("GET", "destination.all"), "name", destination_);
  EXPECT_EQ(textAt(arrived, {"secretAccessKey"}), secretKey_);
  const json backups = valueAt(databaseOf(peer, target), {"backups"});
  ASSERT_EQ(backups.size(), 1u) << hide(backups.dump());
  EXPECT_EQ(textAt(backups[0], {"destinationId"}), textAt(arrived, {"destinationId"}));
  r = tool.run({"migrate", "rp:" + project_, "peer:" + target, "--no-data", "--yes"});
  EXPECT_EQ(r.status, 0) << shown(r);
  EXPECT_TRUE(has(r.out, "  no changes\n")) << shown(r);

  // With its data: the source's backup cannot run here, so the migration
  // stops there, naming the database, and the source is as it was.
  const std::string withData = project_ + "-c";
  const json before = databaseOf(tool, project_);
  r = tool.run({"migrate", "rp:" + project_, "peer:" + withData, "--yes"});
  EXPECT_EQ(r.status, 1) << shown(r);
  EXPECT_TRUE(has(r.err, "back up " + project_ + ":production/db on rp: ")) << shown(r);
  EXPECT_TRUE(has(r.err, "(1 of 4 steps done; run the same command again to resume)")) << shown(r);
  EXPECT_FALSE(has(r.out + r.err, secretKey_));
  const json after = databaseOf(tool, project_);
  EXPECT_EQ(valueAt(after, {"backups"}), valueAt(before, {"backups"}));
  EXPECT_EQ(textAt(after, {"applicationStatus"}), textAt(before, {"applicationStatus"}));

  r = tool.run({"migrate", "rp:" + project_, "peer:" + withData, "--yes"});
  EXPECT_EQ(r.status, 1) << shown(r);
  EXPECT_TRUE(has(r.out, "  resuming: 1 of 4 steps done\n")) << shown(r);
  EXPECT_FALSE(has(r.out, "apply the configuration")) << shown(r);
  EXPECT_TRUE(has(r.err, "back up " + project_ + ":production/db on rp: ")) << shown(r);
}

}  // namespace
}  // namespace realpanel
