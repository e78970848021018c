/*
 * Builds the Signature Version 4 Authorization header for S3 requests. The request is first
 * written in canonical form, whose SHA-256 goes into a string to sign together with the time stamp
 * and the scope. That string is signed with a key derived from the secret, the day and the region.
 * Nothing is kept between calls, so the header values passed in must be the ones actually sent.
 */
#include "storage/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <ctime>

#include "util/encoding.h"
#include "util/openssl.h"
#include "util/text.h"

namespace vantorel {

const char* const kEmptyPayloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const char* const kUnsignedPayload = "UNSIGNED-PAYLOAD";

namespace {

// Returns the raw digest bytes, not hex, because authorization feeds each result back in as the
// next key.
std::string hmac(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &size);
  return std::string(reinterpret_cast<char*>(out), size);
}

// "host;x-amz-content-sha256;x-amz-date"
std::string signedHeaders(const SignRequest& request) {
  std::string out;
  // The map iterates in name order, the same order in which canonicalRequest writes the header
  // lines; the two must agree.
  for (const auto& [name, value] : request.headers)
    out += (out.empty() ? "" : ";") + name;
  return out;
}

// Values are trimmed and inner runs of blanks folded to one, as the
// canonical form asks.
std::string foldBlanks(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == ' ' || c == '\t') {
      // A blank is added only after other output, so leading ones vanish and a tab becomes a
      // space. " a \t b " gives "a b " here, and the loop below drops the last space.
      if (!out.empty() && out.back() != ' ')
        out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

std::string headerValue(const SignRequest& request, const std::string& name) {
  auto it = request.headers.find(name);
  // A missing header reads as "" and raises no error, so the caller must set the required ones.
  return it == request.headers.end() ? "" : it->second;
}

}  // namespace

std::string sha256Hex(std::string_view data) {
  return toHex(digestOf(EVP_sha256(), data));
}

std::string uriEncode(std::string_view text, bool keepSlash) {
  return percentEncode(text, keepSlash ? "/" : "");
}

std::string canonicalQuery(const std::vector<std::pair<std::string, std::string>>& query) {
  std::vector<std::pair<std::string, std::string>> encoded;
  for (const auto& [name, value] : query)
    encoded.emplace_back(uriEncode(name, false), uriEncode(value, false));
  // Sorting comes after encoding because encoding can change the order: "a-" sorts before "a/",
  // but "a%2F" sorts before "a-".
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded)
    out += (out.empty() ? "" : "&") + name + "=" + value;
  return out;
}

std::string canonicalRequest(const SignRequest& request) {
  std::string headers;
  for (const auto& [name, value] : request.headers)
    headers += name + ":" + foldBlanks(value) + "\n";
  // Each header line already ends in a newline, so the extra one makes the blank line before the
  // signed names. The path is encoded here, so one passed in encoded would turn "%20" into
  // "%2520".
  return request.method + "\n" + uriEncode(request.path, true) + "\n" + canonicalQuery(request.query) + "\n" +
         headers + "\n" + signedHeaders(request) + "\n" + headerValue(request, "x-amz-content-sha256");
}

std::string authorization(const SignRequest& request, const SignKey& key) {
  const std::string stamp = headerValue(request, "x-amz-date");
  // "20130524T000000Z" gives "20130524"; taking the day from the stamp keeps the scope and the
  // date in step.
  const std::string day = stamp.substr(0, 8);
  const std::string scope = day + "/" + key.region + "/s3/aws4_request";
  const std::string toSign =
      "AWS4-HMAC-SHA256\n" + stamp + "\n" + scope + "\n" + sha256Hex(canonicalRequest(request));
  // Each HMAC is the key of the next, so the order day, region, service, terminator must match the
  // order in `scope`.
  std::string signingKey = hmac("AWS4" + key.secretKey, day);
  signingKey = hmac(signingKey, key.region);
  signingKey = hmac(signingKey, "s3");
  signingKey = hmac(signingKey, "aws4_request");
  const std::string signature = hmac(signingKey, toSign);
  return "AWS4-HMAC-SHA256 Credential=" + key.accessKey + "/" + scope + ", SignedHeaders=" + signedHeaders(request) +
         ", Signature=" + toHex(signature);
}

std::string amzDate(int64_t unixSeconds) {
  return formatUTC(unixSeconds, "%Y%m%dT%H%M%SZ");
}

}  // namespace vantorel
