#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace fake {

// A real S3-compatible server (s3rver from tests/node_modules) on 127.0.0.1,
// behind a proxy that checks every request's SigV4 signature with botocore
// and refuses a mismatch with 403. Clients talk to `endpoint()`; the test
// itself reaches the server directly, unsigned.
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
  // Every request that passed through the proxy: "METHOD /path?query STATUS".
  std::vector<std::string> log() const;
  void clearLog() const;

 private:
  std::string objectPath(const std::string& bucket, const std::string& key) const;

  std::string dir_;
  pid_t server_ = -1, proxy_ = -1;
  int serverPort_ = 0, proxyPort_ = 0;
};

}  // namespace fake
