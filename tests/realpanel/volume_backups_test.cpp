// volbackup create|list|set|rm on the suite's application and compose stack,
// each step read back through `raw`. Runs stay out: the panel would start
// Docker to copy the volume.
#include <gtest/gtest.h>

#include "realpanel/kit.h"
#include "realpanel/world.h"

namespace realpanel {
namespace {

using fake::RunResult;

// One destination serves the cases below: SetUpTestSuite makes it before the first of them and
// leaves its name and id in static members. The cases pass destName_ to the tool and compare
// destId_ with what the panel stored, which shows that the tool turns the name into the id.
class VolumeBackups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    destName_ = runTag() + "-vol-dest";
    const std::string secret = "vol-secret-" + runTag();
    // Registered before destination.create sends it, so the kit knows the value before a request
    // or a failure message could carry it.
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
    // The lambda needs a local copy, because a static member cannot be captured and would be read
    // only when the undo runs. The undo also makes its own Tool, since the one here is gone by
    // then.
    const std::string id = destId_;
    // Registered before the cases add their backups. Undo steps run newest first, so a leftover
    // backup goes before the destination it points to.
    atEnd("destination " + destName_, [id] {
      return Tool().attempt("POST", "destination.remove", {{"destinationId", id}});
    });
  }

  // The volume backups of `service` as the panel lists them.
  static json listed(const Tool& tool, const Service& service) {
    // The kind of a service ("application" or "compose" here) doubles as the type the panel asks
    // for next to the id.
    return tool.raw("GET", "volumeBackups.list", {{"id", service.id}, {"volumeBackupType", service.kind}});
  }

  // The id of the one volume backup of `service`, removed at the end of the
  // run should the case stop before its own rm.
  static std::string onlyBackup(const Tool& tool, const Service& service) {
    json backups = listed(tool, service);
    // The id is only certain when the service has a single backup, so a case must start with none
    // on its service. ADD_FAILURE does not stop the case; the empty id does, through the
    // ASSERT_FALSE that the callers put after this call.
    if (backups.size() != 1) {
      ADD_FAILURE() << backups.size() << " volume backups on " << service.ref();
      return "";
    }
    const std::string id = textAt(backups[0], {"volumeBackupId"});
    atEnd("volume backup " + id, [id] {
      const std::string why = Tool().attempt("POST", "volumeBackups.delete", {{"volumeBackupId", id}});
      // On a good run the case has already removed the backup, so "not found" counts as done.
      // Another refusal is passed on and fails the run.
      return has(why, "Volume backup not found") ? "" : why;  // the case removed it
    });
    return id;
  }

  static std::string destName_, destId_;
};

std::string VolumeBackups::destName_, VolumeBackups::destId_;

TEST_F(VolumeBackups, ApplicationCreateListSetRemove) {
  Tool tool;
  const Service& api = world().api;
  RunResult create = tool.run({"volbackup", "create", "rp", api.ref(), "--volume", "api-data", "--dest", destName_,
                               "--schedule", "0 3 * * *", "--keep", "3", "--prefix", "vols/"});
  EXPECT_EQ(create.status, 0) << shown(create);
  // The id is taken from the panel and not from the tool's output, so the check of that output
  // below also proves that it names the right backup.
  const std::string id = onlyBackup(tool, api);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(create.out,
            heading() + "  volume backup " + id + " created for " + api.ref() + " (volume api-data, 0 3 * * *, keep 3)\n")
      << shown(create);
  json stored = tool.raw("GET", "volumeBackups.one", {{"volumeBackupId", id}});
  // Only the members listed here are compared, so others in the panel's record do no harm. The
  // tool was given no separate name: the volume's name must appear as both name and volumeName,
  // and without --stop-service turnOff must be false.
  json want = {{"name", "api-data"},         {"volumeName", "api-data"}, {"prefix", "vols/"},
               {"serviceType", "application"}, {"turnOff", false},       {"cronExpression", "0 3 * * *"},
               {"keepLatestCount", 3},       {"enabled", true},          {"destinationId", destId_},
               {"applicationId", api.id}};
  for (const auto& [name, value] : want.items())
    EXPECT_EQ(stored[name], value) << name;
  // Kept from the first read so that the check after set can show that the update left it alone.
  const std::string appName = textAt(stored, {"appName"});

  RunResult list = tool.run({"volbackup", "list", "rp", api.ref(), "--json"});
  // The tool's records hold text throughout: 3 becomes "3" and true becomes "true". The
  // destination appears by name, while the panel stores its id.
  EXPECT_EQ(records(list), json::array({{{"panel", "rp"},
                                         {"id", id},
                                         {"volume", "api-data"},
                                         {"schedule", "0 3 * * *"},
                                         {"destination", destName_},
                                         {"prefix", "vols/"},
                                         {"keep", "3"},
                                         {"enabled", "true"}}}))
      << shown(list);

  // Five settings change here. The volume, the destination, the application and appName are not
  // mentioned, and the second comparison expects them as they were, so an update that dropped what
  // it was not given would show.
  RunResult set = tool.run({"volbackup", "set", "rp", api.ref(), "--id", id, "--schedule", "30 4 * * *", "--keep",
                            "4", "--enable", "false", "--stop-service", "true", "--prefix", "nightly/"});
  EXPECT_EQ(set.out, heading() + "  volume backup " + id + " updated\n") << shown(set);
  stored = tool.raw("GET", "volumeBackups.one", {{"volumeBackupId", id}});
  want = {{"name", "api-data"},         {"volumeName", "api-data"}, {"prefix", "nightly/"},
          {"serviceType", "application"}, {"turnOff", true},        {"cronExpression", "30 4 * * *"},
          {"keepLatestCount", 4},       {"enabled", false},         {"destinationId", destId_},
          {"applicationId", api.id},    {"appName", appName}};
  for (const auto& [name, value] : want.items())
    EXPECT_EQ(stored[name], value) << name;

  RunResult rm = tool.run({"volbackup", "rm", "rp", api.ref(), "--id", id});
  EXPECT_EQ(rm.out, heading() + "  volume backup " + id + " removed\n") << shown(rm);
  // Read from the panel and not from the tool's message. An empty list also leaves the application
  // ready for another case that counts on finding one backup.
  EXPECT_EQ(listed(tool, api), json::array());
}

// A compose stack's volume is backed up through one of its services.
TEST_F(VolumeBackups, ComposeStackNamesItsService) {
  Tool tool;
  const Service& web = world().web;
  // No --schedule and no --keep, so the record must hold the tool's defaults, daily at 02:00 and 7
  // copies. Here --stop-service stands alone as a flag, while set takes it with a value.
  RunResult create = tool.run({"volbackup", "create", "rp", web.ref(), "--volume", "web_db-data", "--service", "db",
                               "--stop-service", "--dest", destName_});
  EXPECT_EQ(create.status, 0) << shown(create);
  const std::string id = onlyBackup(tool, web);
  ASSERT_FALSE(id.empty());
  json stored = tool.raw("GET", "volumeBackups.one", {{"volumeBackupId", id}});
  json want = {{"name", "web_db-data"}, {"volumeName", "web_db-data"}, {"serviceType", "compose"},
               {"serviceName", "db"},   {"turnOff", true},              {"cronExpression", "0 2 * * *"},
               {"keepLatestCount", 7},  {"composeId", web.id}};
  for (const auto& [name, value] : want.items())
    EXPECT_EQ(stored[name], value) << name;

  RunResult rm = tool.run({"volbackup", "rm", "rp", web.ref(), "--id", id});
  EXPECT_EQ(rm.status, 0) << shown(rm);
  EXPECT_EQ(listed(tool, web), json::array());
}

// The tool refuses a volume name with the words of the panels that check
// it themselves.
TEST_F(VolumeBackups, VolumeNameRuleIsThePanels) {
  Tool tool;
  const Service& api = world().api;
  // The space breaks the rule. The whole error text is compared, with the rejected name quoted at
  // its end.
  RunResult r = tool.run({"volbackup", "create", "rp", api.ref(), "--volume", "my data", "--dest", destName_});
  const std::string rule =
      "Volume name must start with a letter or number and contain only letters, numbers, dots, underscores and "
      "hyphens";
  EXPECT_EQ(r.err, "error: " + rule + " (got \"my data\")\n") << shown(r);

  std::string refusal;
  // The same name goes to the panel directly, past the tool's own check, to get the panel's
  // wording. The other members are filled in so that the name is what it has to object to.
  json made = tool.rawOrRefusal("POST", "volumeBackups.create",
                                {{"name", "bad"},
                                 {"volumeName", "my data"},
                                 {"prefix", ""},
                                 {"cronExpression", "0 2 * * *"},
                                 {"destinationId", destId_},
                                 {"serviceType", "application"},
                                 {"applicationId", api.id}},
                                &refusal);
  // No refusal means that the panel made the backup. It is deleted at once, since onlyBackup would
  // count it on this application, and the case is skipped because there is no wording to compare.
  // The tool's own refusal has been checked by then.
  if (refusal.empty()) {
    const std::string id = textAt(made, {"volumeBackupId"});
    EXPECT_EQ(tool.attempt("POST", "volumeBackups.delete", {{"volumeBackupId", id}}), "");
    GTEST_SKIP() << "panel " << world().version << " takes any volume name";
  }
  EXPECT_TRUE(has(refusal, rule)) << refusal;
}

}  // namespace
}  // namespace realpanel
