#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel {

// AWS Signature Version 4 for S3 requests.

// The hex SHA-256 of an empty payload, sent with requests that carry no body.
extern const char* const kEmptyPayloadHash;
// The payload hash of a streamed upload whose body is not hashed.
extern const char* const kUnsignedPayload;

// One request to be signed.
struct SignRequest {
  std::string method;
  std::string path;  // not encoded: "/bucket/some key"
  std::vector<std::pair<std::string, std::string>> query;  // not encoded, any order
  // Lower-case header names and values to sign; must hold "host",
  // "x-amz-date" and "x-amz-content-sha256".
  std::map<std::string, std::string> headers;
};

// The static credentials and scope of a signature.
struct SignKey {
  std::string accessKey;
  std::string secretKey;
  std::string region;
};

// `text` percent-encoded the S3 way: every byte but A-Z a-z 0-9 "-_.~" as
// "%XX" (upper-case hex); "/" stays when `keepSlash`.
std::string uriEncode(std::string_view text, bool keepSlash);

// The canonical query of `query`: names and values encoded, pairs sorted by
// name then value, an empty value written as "name=".
std::string canonicalQuery(const std::vector<std::pair<std::string, std::string>>& query);

// The canonical request of `request` (its payload hash is the
// x-amz-content-sha256 header).
std::string canonicalRequest(const SignRequest& request);

// The value of the Authorization header for `request` signed with `key`;
// the instant is the request's x-amz-date header ("20130524T000000Z").
std::string authorization(const SignRequest& request, const SignKey& key);

// `unixSeconds` in the x-amz-date form "YYYYMMDDTHHMMSSZ" (UTC).
std::string amzDate(int64_t unixSeconds);

// The lower-case hex SHA-256 of `data`.
std::string sha256Hex(std::string_view data);

}  // namespace vantorel
