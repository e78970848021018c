#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace fake {

// A real S3-compatible server (s3rver from tests/node_modules) on 127.0.0.1,
// behind a proxy that checks every request's SigV4 signature with botocore
// and refuses a mismatch with 403. Clients talk to `endpoint()`; the test
// itself reaches the server directly, unsigned. The proxy can also break
// requests on purpose (see `fault`), and it answers what the server lacks
// of multipart uploads: their listing, abort and NoSuchUpload, and If-Match
// on downloads.
class ObjectStore {
 public:
  // Why the store cannot run here ("" when it can): node, s3rver or a
  // python3 with botocore missing.
  static std::string missingTools();

  // Start the server and the proxy, which accepts the `keys` (access key,
  // secret key). With `region` set, requests signed for another region get
  // the storage's wrong-region answer.
  explicit ObjectStore(const std::vector<std::pair<std::string, std::string>>& keys, const std::string& region = "");
  ~ObjectStore();
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;

  // "127.0.0.1:PORT" of the checking proxy.
  std::string endpoint() const;
  // "127.0.0.1:PORT" of the server itself.
  std::string directEndpoint() const;

  void createBucket(const std::string& bucket) const;
  // Store an object through the server's API (returns once its file is
  // complete on disk).
  void put(const std::string& bucket, const std::string& key, const std::string& content) const;
  // Store an object by writing the server's files directly, with its
  // last-modified time: fast, for seeding many objects.
  void seed(const std::string& bucket, const std::string& key, const std::string& content,
            long long unixSeconds) const;
  // Set the object's last-modified time (Unix seconds, whole).
  void setModified(const std::string& bucket, const std::string& key, long long unixSeconds) const;
  // The object's content; `found` false when it does not exist.
  std::string read(const std::string& bucket, const std::string& key, bool* found = nullptr) const;
  // The keys of `bucket`, sorted.
  std::vector<std::string> keys(const std::string& bucket) const;
  // Every request that passed through the proxy: "METHOD /path?query STATUS",
  // then " range=VALUE" when it carried a Range header, then " reset",
  // " reset-midway" or " fault" when a fault was put into it. A reset
  // request has status 0.
  std::vector<std::string> log() const;
  void clearLog() const;

  // From now on, the next `times` requests of `method` ("" for any) whose
  // "/path?query" contains `match` ("" for any) and, when `range` is set,
  // whose Range header is exactly `range` ("bytes=0-1023") get `action`:
  //   "reset"         the connection is reset once the request's headers are
  //                   read: nothing reaches the server;
  //   "reset-midway"  the request reaches the server; of the answer the
  //                   status line, headers and half the body go out, then the
  //                   connection is reset (nothing goes out when the answer
  //                   has no body, as for an uploaded part);
  //   "STATUS [CODE]" that status with an S3 error document, "503" being
  //                   SlowDown, "500" InternalError, "403" AccessDenied, or
  //                   the CODE given ("503 ServiceUnavailable").
  // Only requests with a good signature count. Of several rules that match,
  // the earliest one not yet spent applies.
  void fault(const std::string& method, const std::string& match, const std::string& action, int times,
             const std::string& range = "") const;
  void clearFaults() const;

  // The keys of the multipart uploads of `bucket` that were started and
  // neither completed nor aborted, sorted; a key appears once per upload.
  std::vector<std::string> pendingUploads(const std::string& bucket) const;

 private:
  std::string objectPath(const std::string& bucket, const std::string& key) const;

  std::string dir_;
  pid_t server_ = -1, proxy_ = -1;
  int serverPort_ = 0, proxyPort_ = 0;
  mutable int faults_ = 0;  // rules written so far, each one's id
};

}  // namespace fake
