#pragma once

#include <string>
#include <vector>

#include "storage/part_sink.h"
#include "storage/s3_client.h"

namespace vantorel {

// The parts of a copy, sent to `bucket`/`key` of `target` as an object of
// `parts` parts. Several parts go as one multipart upload, each part sent
// by the writers as it is read, signed with its own SHA-256 so that the
// target checks what it got, and its ETag kept; the upload is completed in
// order at the end, and aborted on failure. One part goes at the end, once
// its bytes are checked, in one PUT that carries its SHA-256 and MD5.
// A part that fails for a passing reason is sent again (`retried`), and so
// are the start and the completion of the upload.
class UploadSink final : public PartSink {
 public:
  UploadSink(S3Client& target, std::string bucket, std::string key, size_t parts);

  Handover handover() const override;
  Err start(TransferRun& run) override;
  Err take(TransferRun& run, TransferGroup& group, const Part& part, const char* bytes) override;
  Err readBack(const Part& part, ObjectDigest& digest) override;
  Err finish(TransferRun& run) override;
  void abandon() override;

 private:
  bool multipart() const { return etags_.size() > 1; }
  // "upload "bucket/key"", with " (part N of M)" for a part of several.
  std::string what(const Part* part = nullptr) const;
  Result<std::string> putOnce(TransferRun& run, TransferGroup& group, const S3Call& call, const Part& part,
                              const char* bytes, const std::vector<std::string>& headers, S3Reply* refusal);
  Err sendPart(TransferRun& run, TransferGroup& group, const Part& part, const char* bytes);
  Err putWhole(TransferRun& run, TransferGroup& group, const Part& part, const char* bytes);

  S3Client& target_;
  std::string bucket_, key_;
  std::string uploadId_;
  // One slot a part, each written only by the writer of that part and read
  // once the writers are gone.
  std::vector<std::string> etags_;
};

}  // namespace vantorel
