#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/curl_handle.h"
#include "http/transfer.h"
#include "storage/s3_xml.h"
#include "util/err.h"

namespace vantorel {

// How to reach one S3-compatible storage.
struct S3Settings {
  std::string endpoint;  // host or host:port, no scheme
  bool secure = true;    // https, else plain http
  std::string accessKey;
  std::string secretKey;  // used for signing only; never shown
  std::string region;     // "" means us-east-1
};

// One request to the storage, before signing.
struct S3Call {
  std::string method;
  std::string bucket;
  std::string key;  // "" for a request on the bucket
  std::vector<std::pair<std::string, std::string>> query;
  std::string payloadHash;  // hex SHA-256 of the body, or UNSIGNED-PAYLOAD
  std::string body;         // sent by `perform` when not empty or for POST
};

// What the storage answered, as far as the client reads it.
struct S3Reply {
  long status = 0;
  std::string reason;
  std::string body;          // the whole body, or the error body of a streamed transfer
  std::string bucketRegion;  // x-amz-bucket-region
  std::string etag;
  std::string location;      // where a redirect points; never followed
  int64_t length = -1;       // Content-Length, -1 when absent
};

// What the client reads of the transport's `reply`.
S3Reply storageReply(const Reply& reply);

// How long a storage transfer may stay below `kLowSpeedBytes` a second
// before it is aborted: VANTOREL_LOW_SPEED_SECS when that is a positive
// integer, else 60.
long lowSpeedSeconds();

// How many listing pages one listing reads at most (a thousand keys each).
constexpr int kMaxListingPages = 10000;

// A small S3 client on its own libcurl handles: path-style addressing for
// custom endpoints, virtual-host style for AWS, SigV4 signing. When the
// storage says that a request went to the wrong region and names the right
// one, the client switches to it and sends the request once more.
class S3Client {
 public:
  // A client for `settings`. Fails when the endpoint is not a host or
  // host:port (a path, a scheme left over, blanks).
  static Result<std::unique_ptr<S3Client>> make(S3Settings settings);
  ~S3Client();
  S3Client(const S3Client&) = delete;
  S3Client& operator=(const S3Client&) = delete;

  // Call `each` with every object of `bucket` whose key begins with
  // `prefix`, in listing order, page by page (continuation tokens followed).
  // An object with a bad date or size comes with its error. Fails when a
  // page cannot be had or read, and when the listing would not end: a
  // continuation token comes a second time, or the pages pass
  // `kMaxListingPages`. The error names the bucket.
  Err list(const std::string& bucket, const std::string& prefix, const std::function<void(ObjectEntry&)>& each);

  // Send `call` with its body in memory and read the whole answer; a
  // wrong-region answer is retried once in the region it names. Fails when
  // no answer came, and when the answer is larger than `maxAnswerBytes` (a
  // refusal's body is kept only up to its first 64 KiB). In a dry run a
  // call that would change the storage is planned, not sent, and answers
  // 200 with an empty body.
  Result<S3Reply> perform(const S3Call& call);

  // The URL and the signed headers of `call` in the current region.
  std::string url(const S3Call& call) const;
  std::vector<std::string> headers(const S3Call& call) const;

  // `call` signed for the current region as the transport sends it: named
  // `what` in errors, redirects never followed (a signed request is good for
  // its own address only), the storage's error document kept, no
  // compression, aborted when it stalls (see `lowSpeedSeconds`). The body
  // is `call.body` when it is not empty or the method is POST.
  Request request(const S3Call& call, const std::string& what) const;

  // When `reply` says that the bucket lives in another region and names it,
  // switch to that region and return true.
  bool adoptRegion(const S3Reply& reply);

  // Start a multipart upload to `bucket`/`key`: its UploadId. Fails as
  // `perform` does, when the storage refuses (the error keeps the status),
  // and when the answer names no upload.
  Result<std::string> startMultipart(const std::string& bucket, const std::string& key);
  // Complete upload `uploadId` of `bucket`/`key` from the ETags of its
  // parts 1, 2, ... in order. Fails as `startMultipart` does; an error
  // document after a 200 status line is a refusal with status 500.
  Err completeMultipart(const std::string& bucket, const std::string& key, const std::string& uploadId,
                        const std::vector<std::string>& etags);
  // Abort upload `uploadId`, so the storage drops its parts; whether that
  // worked is not known to the caller, whose transfer failed either way.
  void abortMultipart(const std::string& bucket, const std::string& key, const std::string& uploadId);

 private:
  explicit S3Client(S3Settings settings);
  std::string host(const std::string& bucket) const;
  std::string path(const S3Call& call) const;
  bool virtualHost(const std::string& bucket) const;

  S3Settings settings_;
  bool amazon_ = false;  // the endpoint is AWS's: buckets that can be host names go in the host
  CurlHandle handle_;
};

// A storage client for `endpoint`: TLS unless it begins with "http://"; a
// leading "https://" or "http://" is dropped, nothing else is changed.
Result<std::unique_ptr<S3Client>> s3client(const std::string& endpoint, const std::string& accessKey,
                                           const std::string& secretKey, const std::string& region);

// The error for a storage answer with status >= 300: a refusal with that
// status whose text is `what`, the status, the storage's error code and
// message when it sent them, and the target of a redirect.
Err storageError(const std::string& what, const S3Reply& reply);

// How long a storage request may take to connect, in seconds.
constexpr long kStorageConnectSeconds = 30;

// "bucket/key" in double quotes, as messages name objects.
std::string objectName(const std::string& bucket, const std::string& key);

}  // namespace vantorel
