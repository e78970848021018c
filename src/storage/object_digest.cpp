/*
 * Runs the bytes of an object through OpenSSL contexts as they arrive, so none of them has to be
 * kept. Whether the MD5 context exists decides if `add` and `finish` compute that digest as well
 * as the SHA-256. Two free functions stand apart from this state: one digests bytes already at
 * hand, the other reads the MD5 out of an ETag.
 */
#include "storage/object_digest.h"

#include <openssl/evp.h>

#include <cctype>

#include "util/encoding.h"
#include "util/openssl.h"

namespace vantorel {

using DigestPtr = std::unique_ptr<EVP_MD_CTX, OpenSSLFree<EVP_MD_CTX_free>>;

struct ObjectDigest::Contexts {
  DigestPtr sha256{EVP_MD_CTX_new()};
  // Null until `withMD5` is called, which is what `add` and `finish` test.
  DigestPtr md5;
};

namespace {

// The digest of `context`, raw.
std::string finalBytes(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace

ObjectDigest::ObjectDigest() : contexts_(std::make_unique<Contexts>()) {
  EVP_DigestInit_ex(contexts_->sha256.get(), EVP_sha256(), nullptr);
}

ObjectDigest::~ObjectDigest() = default;

void ObjectDigest::withMD5() {
  contexts_->md5.reset(EVP_MD_CTX_new());
  EVP_DigestInit_ex(contexts_->md5.get(), EVP_md5(), nullptr);
}

void ObjectDigest::add(const char* data, size_t size) {
  EVP_DigestUpdate(contexts_->sha256.get(), data, size);
  if (contexts_->md5)
    EVP_DigestUpdate(contexts_->md5.get(), data, size);
}

void ObjectDigest::finish() {
  sha256_ = toHex(finalBytes(contexts_->sha256.get()));
  if (contexts_->md5)
    md5_ = toHex(finalBytes(contexts_->md5.get()));
}

std::string md5Of(std::string_view bytes) {
  return digestOf(EVP_md5(), bytes);
}

std::string md5OfETag(const std::string& etag, const std::string& encryption, bool customerKey) {
  if (customerKey || encryption == "aws:kms" || encryption == "aws:kms:dsse")
    return "";
  std::string hex = etag;
  if (hex.size() >= 2 && hex.front() == '"' && hex.back() == '"')
    hex = hex.substr(1, hex.size() - 2);
  // An MD5 is 16 bytes, so 32 hex digits; a multipart ETag with its "-3" is longer and stops here.
  if (hex.size() != 32)
    return "";
  for (char& c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      return "";
    // Lower case, so that a plain string comparison with `md5()` works.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return hex;
}

}  // namespace vantorel
