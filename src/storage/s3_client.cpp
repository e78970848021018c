#include "storage/s3_client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "http/curl_handle.h"
#include "http/transfer.h"
#include "storage/sigv4.h"
#include "util/dry_run.h"
#include "util/env.h"
#include "util/files.h"
#include "util/text.h"
#include "util/trace.h"

namespace vantorel {

namespace {

const char* const kDefaultRegion = "us-east-1";

// A host name or IP address with an optional port: what the storage's
// endpoint must be once the scheme is gone.
bool validEndpoint(const std::string& endpoint) {
  std::string host = endpoint;
  std::string port;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string::npos)
      return false;
    for (char c : host.substr(1, close - 1))
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'))
        return false;
    std::string rest = host.substr(close + 1);
    if (!rest.empty() && rest[0] != ':')
      return false;
    port = rest.empty() ? "" : rest.substr(1);
    if (!rest.empty() && port.empty())
      return false;
    host = host.substr(0, close + 1);
  } else {
    size_t colon = host.find(':');
    if (colon != std::string::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
      if (port.empty())
        return false;
    }
    if (host.empty())
      return false;
    for (char c : host)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
        return false;
  }
  if (!port.empty()) {
    int64_t number;
    if (port.size() > 5 || !parseInt64(port, number) || port[0] == '+' || port[0] == '-' || number < 1 ||
        number > 65535)
      return false;
  }
  return true;
}

// The host part of `endpoint`, without the port.
std::string hostOnly(const std::string& endpoint) {
  if (!endpoint.empty() && endpoint[0] == '[')
    return endpoint.substr(0, endpoint.find(']') + 1);
  return endpoint.substr(0, endpoint.find(':'));
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A bucket name that can be a DNS label under the storage's host.
bool dnsBucket(const std::string& bucket) {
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

// Keeps an answer's body: whole up to the answer limit for a success, the
// beginning of a refusal.
size_t collectBody(char* data, size_t size, size_t count, void* target) {
  auto* reply = static_cast<S3Reply*>(target);
  const size_t n = size * count;
  if (reply->status >= 300) {
    if (reply->body.size() < kErrorBodyKept)
      reply->body.append(data, n);
    return n;
  }
  if (n > maxAnswerBytes() - reply->body.size()) {
    reply->tooLarge = true;
    return 0;  // anything but `n` aborts the transfer
  }
  reply->body.append(data, n);
  return n;
}

// Where a download's bytes go: the file while the answer is a success, the
// reply's body (the storage's error) otherwise.
struct DownloadSink {
  S3Reply* reply;
  std::FILE* file;
  int writeErrno = 0;
};

size_t writeDownload(char* data, size_t size, size_t count, void* target) {
  auto* sink = static_cast<DownloadSink*>(target);
  size_t n = size * count;
  if (sink->reply->status >= 300) {
    if (sink->reply->body.size() < kErrorBodyKept)
      sink->reply->body.append(data, n);
    return n;
  }
  if (std::fwrite(data, 1, n, sink->file) != n) {
    sink->writeErrno = errno;
    return 0;
  }
  return n;
}

}  // namespace

long lowSpeedSeconds() {
  return static_cast<long>(envNumber("VANTOREL_LOW_SPEED_SECS", 60, 1));
}

std::string objectName(const std::string& bucket, const std::string& key) {
  return quote(key.empty() ? bucket : bucket + "/" + key);
}

void setupHandle(CURL* handle, const std::string& url, curl_slist* headers, char* errorBuffer) {
  setRequestBasics(handle, url, headers, errorBuffer);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds());
  errorBuffer[0] = '\0';
}

void traceTransfer(CURL* handle, const std::string& method) {
  if (!tracing())
    return;
  long status = 0;
  char* url = nullptr;
  curl_off_t micros = 0, bytes = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url);
  curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &micros);
  curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
  traceRequest(method, url ? url : "", status, static_cast<long long>(micros / 1000),
               static_cast<size_t>(std::max<curl_off_t>(bytes, 0)));
}

size_t readReplyHeader(char* data, size_t size, size_t count, void* target) {
  auto* reply = static_cast<S3Reply*>(target);
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    S3Reply fresh;
    fresh.body = std::move(reply->body);
    *reply = std::move(fresh);
    size_t code = line.find(' ');
    if (code != std::string::npos) {
      reply->status = std::atol(line.c_str() + code + 1);
      size_t reason = line.find(' ', code + 1);
      reply->reason = reason == std::string::npos ? "" : trim(line.substr(reason + 1));
    }
    return size * count;
  }
  if (trim(line).empty()) {
    if (reply->status >= 200)
      reply->headersDone = true;
    return size * count;
  }
  size_t colon = line.find(':');
  if (colon == std::string::npos)
    return size * count;
  std::string name = lower(trim(line.substr(0, colon)));
  std::string value = trim(line.substr(colon + 1));
  if (name == "x-amz-bucket-region")
    reply->bucketRegion = value;
  else if (name == "etag")
    reply->etag = value;
  else if (name == "location")
    reply->location = value;
  else if (name == "content-length" && !parseInt64(value, reply->length))
    reply->length = -1;
  return size * count;
}

Err storageError(const std::string& what, const S3Reply& reply) {
  std::string text = what + ": " + std::to_string(reply.status);
  std::string reason = reply.reason.empty() ? reasonPhrase(reply.status) : reply.reason;
  if (!reason.empty())
    text += " " + reason;
  StorageError error;
  if (parseError(reply.body, error)) {
    if (!error.code.empty())
      text += ": " + error.code;
    if (!error.message.empty())
      text += ": " + error.message;
  }
  // A signed request is good for its own address only.
  if (reply.status < 400 && !reply.location.empty())
    text += ": redirected to " + reply.location + "; not followed";
  return Err(text);
}

Err transferError(const std::string& what, CURLcode code, const char* errorBuffer) {
  return Err(what + ": " + (errorBuffer && errorBuffer[0] ? errorBuffer : curl_easy_strerror(code)));
}

Result<std::unique_ptr<S3Client>> S3Client::make(S3Settings settings) {
  if (!validEndpoint(settings.endpoint))
    return {nullptr, Err("storage endpoint " + quote(settings.endpoint) + " is not a host or host:port")};
  if (settings.region.empty())
    settings.region = kDefaultRegion;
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

S3Client::S3Client(S3Settings settings) : settings_(std::move(settings)) {}

S3Client::~S3Client() = default;

bool S3Client::virtualHost(const std::string& bucket) const {
  return endsWith(lower(hostOnly(settings_.endpoint)), "amazonaws.com") && dnsBucket(bucket);
}

std::string S3Client::host(const std::string& bucket) const {
  return virtualHost(bucket) ? bucket + "." + settings_.endpoint : settings_.endpoint;
}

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

Result<S3Reply> S3Client::perform(const S3Call& call) {
  const std::string what = call.method + " " + objectName(call.bucket, call.key);
  S3Reply reply;
  if (call.method != "GET" && call.method != "HEAD" && dryRun()) {
    plan(what);
    reply.status = 200;
    return {reply, Err()};
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    reply = S3Reply();
    curl_easy_reset(handle_.get());
    curl_slist* list = nullptr;
    if (Err bad = headerList(headers(call), &list))
      return {reply, bad.wrap(what + ": ")};
    list = curl_slist_append(list, "Expect:");
    char errorBuffer[CURL_ERROR_SIZE];
    setupHandle(handle_.get(), url(call), list, errorBuffer);
    if (call.method == "GET") {
      curl_easy_setopt(handle_.get(), CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(handle_.get(), CURLOPT_CUSTOMREQUEST, call.method.c_str());
      if (!call.body.empty() || call.method == "POST") {
        curl_easy_setopt(handle_.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
        curl_easy_setopt(handle_.get(), CURLOPT_POSTFIELDS, call.body.c_str());
      }
    }
    curl_easy_setopt(handle_.get(), CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(handle_.get(), CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(handle_.get(), CURLOPT_HEADERFUNCTION, readReplyHeader);
    curl_easy_setopt(handle_.get(), CURLOPT_HEADERDATA, &reply);
    CURLcode code = curl_easy_perform(handle_.get());
    traceTransfer(handle_.get(), call.method);
    curl_slist_free_all(list);
    if (reply.tooLarge)
      return {reply, Err(what + ": " + answerTooLargeText())};
    if (code != CURLE_OK)
      return {reply, transferError(what, code, errorBuffer)};
    if (attempt == 0 && adoptRegion(reply))
      continue;
    break;
  }
  return {reply, Err()};
}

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
    if (!seenTokens.insert(sha256Hex(page.nextToken)).second)
      return Err(what + ": the storage repeats a continuation token; the listing would never end");
    if (pages == kMaxListingPages)
      return Err(what + ": more than " + std::to_string(kMaxListingPages) + " pages; the listing would never end");
    token = page.nextToken;
  }
}

Err S3Client::download(const std::string& bucket, const std::string& key, const std::string& target) {
  if (dryRun()) {
    plan("download " + objectName(bucket, key) + " to " + target);
    return Err();
  }
  const std::string where = "download to " + quote(target);
  std::string temp = folderOf(target) + "/." + lastElement(target) + ".part-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0)
    return Err(where + ": " + std::strerror(errno));
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    int saved = errno;
    close(fd);
    unlink(temp.c_str());
    return Err(where + ": " + std::strerror(saved));
  }
  auto discard = [&](const Err& err) {
    std::fclose(file);
    unlink(temp.c_str());
    return err;
  };

  const S3Call call{"GET", bucket, key, {}, kEmptyPayloadHash, ""};
  const std::string what = "download " + objectName(bucket, key);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (std::fseek(file, 0, SEEK_SET) != 0 || ftruncate(fd, 0) != 0)
      return discard(Err(where + ": " + std::strerror(errno)));
    S3Reply reply;
    DownloadSink sink{&reply, file};
    curl_easy_reset(handle_.get());
    curl_slist* list = nullptr;
    if (Err bad = headerList(headers(call), &list))
      return discard(bad.wrap(what + ": "));
    char errorBuffer[CURL_ERROR_SIZE];
    setupHandle(handle_.get(), url(call), list, errorBuffer);
    curl_easy_setopt(handle_.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle_.get(), CURLOPT_WRITEFUNCTION, writeDownload);
    curl_easy_setopt(handle_.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle_.get(), CURLOPT_HEADERFUNCTION, readReplyHeader);
    curl_easy_setopt(handle_.get(), CURLOPT_HEADERDATA, &reply);
    CURLcode code = curl_easy_perform(handle_.get());
    traceTransfer(handle_.get(), "GET");
    curl_slist_free_all(list);
    if (sink.writeErrno)
      return discard(Err(where + ": " + std::strerror(sink.writeErrno)));
    if (code != CURLE_OK)
      return discard(transferError(what, code, errorBuffer));
    if (reply.status >= 300) {
      if (attempt == 0 && adoptRegion(reply))
        continue;
      return discard(storageError(what, reply));
    }
    break;
  }
  if (std::fflush(file) != 0 || fsync(fd) != 0)
    return discard(Err(where + ": " + std::strerror(errno)));
  if (std::fclose(file) != 0) {
    int saved = errno;
    unlink(temp.c_str());
    return Err(where + ": " + std::strerror(saved));
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    int saved = errno;
    unlink(temp.c_str());
    return Err(where + ": " + std::strerror(saved));
  }
  return Err();
}

}  // namespace vantorel
