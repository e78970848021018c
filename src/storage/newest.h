#pragma once

#include <string>
#include <vector>

#include "storage/instant.h"
#include "storage/s3_client.h"
#include "util/err.h"

namespace vantorel {

enum class Wait { No, Yes };

// The most recently modified object of `bucket` under `prefix` (the first
// listed among equals). With `Wait::Yes` the listing is repeated, up to 24
// times, until that object is later than `since`; a terminal note on
// standard error says so meanwhile.
Result<ObjectEntry> newest(S3Client& client, const std::string& bucket, const std::string& prefix,
                           const Instant& since, Wait wait);

// As above, the newest object under any of `prefixes` (not empty), each
// listed on every pass, in order: among equals the first listed wins.
Result<ObjectEntry> newest(S3Client& client, const std::string& bucket, const std::vector<std::string>& prefixes,
                           const Instant& since, Wait wait);

}  // namespace vantorel
