#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "storage/part_plan.h"
#include "storage/s3_client.h"
#include "util/err.h"

namespace vantorel {

// What a finished transfer moved.
struct TransferResult {
  int64_t bytes = 0;
  std::string sha256;  // of the object's bytes, lower-case hex
  double seconds = 0;
};

// How a transfer runs, and whom it tells how far it is.
struct TransferOptions {
  TransferSettings settings;
  // Called on the calling thread now and then while the transfer runs, with
  // the bytes done so far and the object's size.
  std::function<void(int64_t done, int64_t total)> progress;
};

// Download object `key` of `bucket`, `size` bytes as its listing says, into
// the file `path`, replacing it. The object comes in ranged parts, several
// at once (one plain GET when it fits in one part), written in place into a
// temporary file beside `path` that is renamed into place only when every
// byte is there; on failure it is removed. A part that fails for a passing
// reason is fetched again on its own (`retryable`, up to `kPartRetries`
// times). Fails when the storage refuses, when the object is not `size`
// bytes or changes while it is read, when an MD5 ETag of the object does not
// match its bytes, and when the file cannot be written; a part's error names
// the part and, after retries, how often it was tried. A dry run only plans it.
Result<TransferResult> downloadObject(S3Client& client, const std::string& bucket, const std::string& key,
                                      int64_t size, const std::string& path, const TransferOptions& options);

// Copy object `key` of `bucket` (`size` bytes as listed) from `source` to
// `targetBucket`/`targetKey` of `target`, through memory only. An object
// that fits in one part is read whole and sent in one PUT that carries its
// SHA-256 and MD5, so the target checks it; a larger one goes as a multipart
// upload: its parts are read by ranged GETs, several at once, and each part
// read is sent, signed with its own SHA-256, by writers of their own, so
// reading and sending go on side by side. The upload is completed in order
// once every part is there and the bytes match the source's MD5 ETag (where
// it gives one); on failure it is aborted. Parts are tried again as
// `downloadObject` does. Memory holds at most twice `parallel` parts, for
// every transfer of the process together.
Result<TransferResult> copyObject(S3Client& source, const std::string& bucket, const std::string& key, int64_t size,
                                  S3Client& target, const std::string& targetBucket, const std::string& targetKey,
                                  const TransferOptions& options);

}  // namespace vantorel
