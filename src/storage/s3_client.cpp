/*
 * Builds, signs and sends S3 requests and reads the answers. The listing and multipart operations
 * fill an `S3Call` and hand it to `perform`, which turns it into a transport request, runs it on
 * `handle_` and reduces the answer to an `S3Reply`. A refusal is no error at that level: `perform`
 * returns it as a reply, and its callers check the status and build the error with `storageError`,
 * except for an abort, whose outcome is dropped. The region in `settings_` is shared state:
 * `adoptRegion` changes it, and later signatures use the new value.
 */
#include "storage/s3_client.h"


#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <unordered_set>

#include "http/transfer.h"
#include "http/url.h"
#include "storage/sigv4.h"
#include "util/dry_run.h"
#include "util/env.h"
#include "util/text.h"

namespace vantorel {

namespace {

const char* const kDefaultRegion = "us-east-1";

// A bucket name that can be a DNS label under the storage's host.
bool dnsBucket(const std::string& bucket) {
  // Dots and capitals are legal in some bucket names but rejected here, so such buckets use
  // path-style addresses. A dot would add a second label under the host, which a wildcard TLS
  // certificate does not cover.
  if (bucket.size() < 3 || bucket.size() > 63)
    return false;
  for (char c : bucket)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
      return false;
  return bucket.front() != '-' && bucket.back() != '-';
}

// How much of a refusal's body is kept: enough for the storage's error
// document.
constexpr size_t kErrorBodyKept = 65536;

}  // namespace

long lowSpeedSeconds() {
  return static_cast<long>(envNumber("VANTOREL_LOW_SPEED_SECS", 60, 1));
}

std::string objectName(const std::string& bucket, const std::string& key) {
  return quote(key.empty() ? bucket : bucket + "/" + key);
}

S3Reply storageReply(const Reply& reply) {
  S3Reply out;
  out.status = reply.status;
  out.reason = reply.reason;
  out.body = reply.body;
  out.bucketRegion = reply.header("x-amz-bucket-region");
  out.etag = reply.header("etag");
  out.location = reply.header("location");
  const std::string length = reply.header("content-length");
  // A missing or unreadable length becomes -1, which keeps it apart from a real length of 0.
  if (length.empty() || !parseInt64(length, out.length))
    out.length = -1;
  return out;
}

Err storageError(const std::string& what, const S3Reply& reply) {
  std::string text = what + ": " + std::to_string(reply.status);
  std::string reason = reply.reason.empty() ? reasonPhrase(reply.status) : reply.reason;
  if (!reason.empty())
    text += " " + reason;
  StorageError error;
  // The body may be no error document at all, as with an answer to HEAD; the text then ends after
  // the status and reason, for example `404 Not Found`.
  if (parseError(reply.body, error)) {
    if (!error.code.empty())
      text += ": " + error.code;
    if (!error.message.empty())
      text += ": " + error.message;
  }
  // A signed request is good for its own address only.
  if (reply.status < 400 && !reply.location.empty())
    text += ": redirected to " + reply.location + "; not followed";
  return Err::refusal(text, reply.status);
}

Result<std::unique_ptr<S3Client>> S3Client::make(S3Settings settings) {
  // A host name or IP address with an optional port: what the storage's
  // endpoint must be once the scheme is gone.
  if (parseHostPort(settings.endpoint, PortRule::Optional).err)
    return {nullptr, Err("storage endpoint " + quote(settings.endpoint) + " is not a host or host:port")};
  if (settings.region.empty())
    settings.region = kDefaultRegion;
  // The endpoint has to pass the check above first, because the constructor parses it again and
  // uses the host without looking at the error.
  std::unique_ptr<S3Client> client(new S3Client(std::move(settings)));
  if (!client->handle_.get())
    return {nullptr, Err("cannot start the storage client")};
  return {std::move(client), Err()};
}

Result<std::unique_ptr<S3Client>> s3client(const std::string& endpoint, const std::string& accessKey,
                                                   const std::string& secretKey, const std::string& region) {
  const bool secure = endpoint.rfind("http://", 0) != 0;
  std::string host = endpoint;
  if (host.rfind("https://", 0) == 0)
    host = host.substr(8);
  if (host.rfind("http://", 0) == 0)
    host = host.substr(7);
  return S3Client::make({host, secure, accessKey, secretKey, region});
}

// `amazon_` is worked out from the member `settings_`, since the argument has been moved from by
// then; `settings_` must therefore stay declared before `amazon_`.
S3Client::S3Client(S3Settings settings)
    : settings_(std::move(settings)),
      amazon_(lower(parseHostPort(settings_.endpoint, PortRule::Optional).value.host).ends_with("amazonaws.com")) {}

S3Client::~S3Client() = default;

bool S3Client::virtualHost(const std::string& bucket) const {
  return amazon_ && dnsBucket(bucket);
}

std::string S3Client::host(const std::string& bucket) const {
  return virtualHost(bucket) ? bucket + "." + settings_.endpoint : settings_.endpoint;
}

// Goes together with `host`: the bucket appears in exactly one of the two. Bucket `logs` with key
// `a/b` gives `/logs/a/b` on a custom endpoint, but `/a/b` on host `logs.s3.amazonaws.com`.
std::string S3Client::path(const S3Call& call) const {
  if (virtualHost(call.bucket))
    return "/" + call.key;
  return "/" + call.bucket + (call.key.empty() ? "" : "/" + call.key);
}

std::string S3Client::url(const S3Call& call) const {
  std::string query = canonicalQuery(call.query);
  return (settings_.secure ? "https://" : "http://") + host(call.bucket) + uriEncode(path(call), true) +
         (query.empty() ? "" : "?" + query);
}

// The signature covers method, path, query, host, payload hash and time, so what is sent must
// agree with what is signed here. Host and date are taken back from the signed set rather than
// computed again; a second clock reading could differ from the signed one.
std::vector<std::string> S3Client::headers(const S3Call& call) const {
  SignRequest request;
  request.method = call.method;
  request.path = path(call);
  request.query = call.query;
  request.headers = {{"host", host(call.bucket)},
                     {"x-amz-content-sha256", call.payloadHash},
                     {"x-amz-date", amzDate(static_cast<int64_t>(std::time(nullptr)))}};
  const SignKey key{settings_.accessKey, settings_.secretKey, settings_.region};
  return {"Host: " + request.headers["host"], "x-amz-content-sha256: " + call.payloadHash,
          "x-amz-date: " + request.headers["x-amz-date"], "Authorization: " + authorization(request, key)};
}

Request S3Client::request(const S3Call& call, const std::string& what) const {
  Request request;
  request.method = call.method;
  request.url = url(call);
  request.headers = headers(call);
  request.body = call.body;
  // A POST counts as having a body even when that is empty, as in the request that starts a
  // multipart upload.
  request.hasBody = !call.body.empty() || call.method == "POST";
  request.what = what;
  request.redirects = Redirects::Never;
  request.refusalKept = kErrorBodyKept;
  request.compressed = false;
  request.lowSpeedSeconds = lowSpeedSeconds();
  return request;
}

// The header is preferred and the error document is the fallback. Returns false when the named
// region is the one already in use, since signing again for it would change nothing.
bool S3Client::adoptRegion(const S3Reply& reply) {
  if (reply.status < 300)
    return false;
  std::string region = reply.bucketRegion;
  StorageError error;
  if (region.empty() && parseError(reply.body, error))
    region = error.region;
  if (region.empty() || region == settings_.region)
    return false;
  settings_.region = region;
  return true;
}

// Runs on the client's single `handle_`, so two threads must not be in here at once on the same
// client.
Result<S3Reply> S3Client::perform(const S3Call& call) {
  const std::string what = call.method + " " + objectName(call.bucket, call.key);
  S3Reply reply;
  // GET and HEAD are still sent in a dry run, so listings show real content.
  if (call.method != "GET" && call.method != "HEAD" && dryRun()) {
    wouldDo(what);
    reply.status = 200;
    return {reply, Err()};
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The request is built inside the loop because a second attempt needs a new signature for the
    // region just adopted.
    auto [answer, err] = exchange(handle_.get(), request(call, what), 0, kStorageConnectSeconds);
    reply = storageReply(answer);
    if (err)
      return {reply, err};
    // Only the first answer may switch the region, so a storage that keeps naming other regions
    // costs two requests at most.
    if (attempt == 0 && adoptRegion(reply))
      continue;
    break;
  }
  return {reply, Err()};
}

Result<std::string> S3Client::startMultipart(const std::string& bucket, const std::string& key) {
  const std::string what = "upload " + objectName(bucket, key);
  auto [started, err] = perform({"POST", bucket, key, {{"uploads", ""}}, kEmptyPayloadHash, ""});
  if (err)
    return {"", err};
  if (started.status >= 300)
    return {"", storageError(what, started)};
  const std::string uploadId = parseUploadId(started.body);
  if (uploadId.empty())
    return {"", Err(what + ": the storage did not start a multipart upload")};
  return {uploadId, Err()};
}

Err S3Client::completeMultipart(const std::string& bucket, const std::string& key, const std::string& uploadId,
                                const std::vector<std::string>& etags) {
  const std::string body = completionBody(etags);
  // The payload hash is part of the signature, so it must be taken over exactly the bytes sent as
  // the body.
  auto [finished, err] = perform({"POST", bucket, key, {{"uploadId", uploadId}}, sha256Hex(body), body});
  if (err)
    return err;
  StorageError error;
  if (finished.status < 300 && parseError(finished.body, error))
    finished.status = 500;  // a completion can fail after its 200 status line
  if (finished.status >= 300)
    return storageError("upload " + objectName(bucket, key), finished);
  return Err();
}

void S3Client::abortMultipart(const std::string& bucket, const std::string& key, const std::string& uploadId) {
  (void)perform({"DELETE", bucket, key, {{"uploadId", uploadId}}, kEmptyPayloadHash, ""});
}

// Entries are handed over page by page, so when a later page fails, `each` has already seen those
// of the earlier pages. A caller that needs a complete listing must check the returned error
// before relying on what it collected.
Err S3Client::list(const std::string& bucket, const std::string& prefix,
                   const std::function<void(ObjectEntry&)>& each) {
  const std::string what = "list " + objectName(bucket, prefix);
  if (bucket.empty())
    return Err("list: bucket name is empty");
  // Hashes, not the tokens: a hostile storage may send huge ones.
  std::unordered_set<std::string> seenTokens;
  std::string token;
  for (int pages = 1;; ++pages) {
    S3Call call{"GET", bucket, "", {{"list-type", "2"}, {"prefix", prefix}}, kEmptyPayloadHash, ""};
    if (!token.empty())
      call.query.emplace_back("continuation-token", token);
    auto [reply, err] = perform(call);
    if (err)
      return err;
    if (reply.status >= 300)
      return storageError(what, reply);
    ListingPage page;
    if (Err bad = parseListing(reply.body, page))
      return bad.wrap(what + ": ");
    for (auto& entry : page.entries)
      each(entry);
    if (!page.truncated)
      return Err();
    if (page.nextToken.empty())
      return Err(what + ": listing is cut short without a continuation token");
    // `insert` reports false for a hash already in the set, which catches longer cycles too:
    // tokens A, B, A stop at the third page.
    if (!seenTokens.insert(sha256Hex(page.nextToken)).second)
      return Err(what + ": the storage repeats a continuation token; the listing would never end");
    // Reached only when the page says that more follow, so a listing that ends exactly on page
    // 10000 still succeeds.
    if (pages == kMaxListingPages)
      return Err(what + ": more than " + std::to_string(kMaxListingPages) + " pages; the listing would never end");
    token = page.nextToken;
  }
}

}  // namespace vantorel
