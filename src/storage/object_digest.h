#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vantorel {

// The SHA-256 of an object, and its MD5 where it is asked for (to check an
// ETag), computed as its bytes are given in order.
class ObjectDigest {
 public:
  ObjectDigest();
  ~ObjectDigest();
  ObjectDigest(const ObjectDigest&) = delete;
  ObjectDigest& operator=(const ObjectDigest&) = delete;

  // Compute the MD5 too, from the next bytes on (call before the first `add`).
  void withMD5();
  void add(const char* data, size_t size);
  // The lower-case hex digests; the digest is done after this.
  void finish();
  const std::string& sha256() const { return sha256_; }
  const std::string& md5() const { return md5_; }  // "" when not asked for

 private:
  struct Contexts;
  std::unique_ptr<Contexts> contexts_;
  std::string sha256_, md5_;
};

// The MD5 of `bytes`, raw (16 bytes), as a Content-MD5 header states it
// once in base64.
std::string md5Of(std::string_view bytes);

// The MD5 in hex (lower case) that an S3 ETag states, "" when it states
// none: an ETag of a multipart upload ("...-3") or of an object the storage
// encrypted (`encryption` "aws:kms" or a key of the customer's) is not the
// MD5 of the bytes.
std::string md5OfETag(const std::string& etag, const std::string& encryption, bool customerKey);

}  // namespace vantorel
