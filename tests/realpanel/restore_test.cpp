// dbbackup restore and backup restore against the real panel, from files put
// into a local object store that a destination of the suite's own points at.
// The kit has neither Docker nor rclone: the panel starts the restore,
// streams its log, and ends it with its own error line.
#include <gtest/gtest.h>

#include <memory>

#include "realpanel/kit.h"
#include "realpanel/world.h"
#include "support/object_store.h"

namespace realpanel {
namespace {

using fake::RunResult;

const std::string kAccess = "suite-restore-access";

class Restores : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fake::ObjectStore::missingTools().empty())
      return;
    secret_ = "suite-restore-secret-" + runTag();
    addSecret(secret_);
    store_ = std::make_unique<fake::ObjectStore>(std::vector<std::pair<std::string, std::string>>{{kAccess, secret_}});
    store_->createBucket("restores");
    destName_ = runTag() + "-restore-dest";
    Tool tool;
    json made = tool.raw("POST", "destination.create",
                         {{"name", destName_},
                          {"provider", "Other"},
                          {"accessKey", kAccess},
                          {"secretAccessKey", secret_},
                          {"bucket", "restores"},
                          {"region", "us-east-1"},
                          {"endpoint", "http://" + store_->endpoint()},
                          {"additionalFlags", json::array()}});
    const std::string id = textAt(made, {"destinationId"});
    ASSERT_FALSE(id.empty()) << "destination.create";
    atEnd("destination " + destName_, [id] {
      return Tool().attempt("POST", "destination.remove", {{"destinationId", id}});
    });
  }
  static void TearDownTestSuite() { store_.reset(); }

  void SetUp() override {
    if (!store_)
      GTEST_SKIP() << "no local object store: " << fake::ObjectStore::missingTools();
  }

  // The run ends with the panel's own verdict: its error line is shown, the
  // restore fails with it, and no secret is in sight.
  static void expectPanelsFailure(const RunResult& r, const std::string& target) {
    EXPECT_EQ(r.status, 1) << shown(r);
    EXPECT_TRUE(has(r.out, heading() + "Starting restore...\n")) << shown(r);
    EXPECT_TRUE(has(r.out, "\nError: ")) << shown(r);
    EXPECT_TRUE(has(r.out, "\n  error: the restore of " + target + " failed: Error: ")) << shown(r);
    EXPECT_FALSE(has(r.out + r.err, secret_)) << "the destination's secret is shown";
  }

  static inline std::string secret_, destName_;
  static inline std::unique_ptr<fake::ObjectStore> store_;
};

TEST_F(Restores, DatabaseFromTheNewestFileStreamsThePanelsLogToItsError) {
  Tool tool;
  const Service& db = world().db;
  store_->put("restores", "db/older.sql.gz", "x");
  store_->setModified("restores", "db/older.sql.gz", 1000);
  store_->put("restores", "db/newest.sql.gz", "x");
  store_->setModified("restores", "db/newest.sql.gz", 2000);
  // Without a backup configuration, latest looks under the service's name.
  RunResult r = tool.run({"dbbackup", "restore", "rp", db.ref(), "--dest", destName_, "--file", "latest", "--yes"});
  expectPanelsFailure(r, db.ref());
  EXPECT_TRUE(has(r.out, "db/newest.sql.gz")) << shown(r);
}

TEST_F(Restores, WebServerStreamsThePanelsLogToItsError) {
  Tool tool;
  store_->put("restores", "dokploy-web-server/webserver-backup-1.zip", "x");
  RunResult r = tool.run({"backup", "restore", "rp", "--dest", destName_, "--file",
                          "dokploy-web-server/webserver-backup-1.zip", "--yes"});
  expectPanelsFailure(r, "the web server");
}

TEST_F(Restores, WithoutATerminalNothingHappensUnlessYes) {
  Tool tool;
  RunResult r = tool.run({"dbbackup", "restore", "rp", world().db.ref(), "--dest", destName_, "--file", "db/x.sql.gz"});
  EXPECT_EQ(r.status, 1) << shown(r);
  EXPECT_TRUE(has(r.out, "a restore replaces its data: pass --yes")) << shown(r);
  EXPECT_FALSE(has(r.out, "Starting restore")) << shown(r);
}

}  // namespace
}  // namespace realpanel
