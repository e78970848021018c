// What a panel's error may quote back of a destination's secret.
#include <gtest/gtest.h>

#include "commands/backup_steps.h"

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
  };
  for (const auto& [text, shown] : cases) {
    const Err err = withoutSecrets(Err::refusal(text, 500), dest);
    EXPECT_EQ(err.text(), shown);
    EXPECT_EQ(err.status(), 500);
  }
}

}  // namespace
