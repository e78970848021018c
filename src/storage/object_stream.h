#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/transfer.h"
#include "storage/s3_client.h"
#include "util/err.h"

namespace vantorel {

// An object of the storage opened for reading. Its bytes are fetched only as
// fast as the upload that consumes them asks for them, through a fixed-size
// buffer, so memory stays bounded whatever the object's size. Destroying the
// stream closes the transfer.
class ObjectStream {
 public:
  ~ObjectStream();
  ObjectStream(const ObjectStream&) = delete;
  ObjectStream& operator=(const ObjectStream&) = delete;

  // The object's length as the storage announced it, -1 when it did not.
  int64_t length() const { return length_; }

 private:
  friend Result<std::unique_ptr<ObjectStream>> openObject(S3Client&, const std::string&, const std::string&);
  friend class StreamedPut;
  ObjectStream();

  // Keep the bytes of the object as they come: a pause when the buffer is full.
  size_t receive(const char* data, size_t size);
  // Copy up to `max` buffered bytes to `out`; the number copied.
  size_t take(char* out, size_t max);
  size_t buffered() const { return count_; }
  bool done() const { return get_ && get_->done(); }
  // One step of the transfers: resume the download when there is room, then
  // move every transfer of the group.
  void step();
  // Why the object's bytes stopped coming before the end.
  Err failure() const;

  TransferGroup group_;
  std::unique_ptr<StreamedTransfer> get_;
  std::vector<char> ring_;
  size_t head_ = 0, count_ = 0;
  bool paused_ = false;
  int64_t length_ = -1;
  std::string what_;
};

// Open object `key` of `bucket` for reading. Fails when the storage refuses
// (the error names its code), or when no answer came.
Result<std::unique_ptr<ObjectStream>> openObject(S3Client& client, const std::string& bucket,
                                                         const std::string& key);

// Upload the `size` bytes of `source` to `bucket` under `key`: one PUT up to
// `kSinglePutLimit`, a multipart upload above it (aborted on failure).
Err upload(S3Client& client, const std::string& bucket, const std::string& key, ObjectStream& source, int64_t size);

// Objects up to this size go in one PUT.
constexpr int64_t kSinglePutLimit = 64LL << 20;

}  // namespace vantorel
