#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace vantorel {

// An easy handle of libcurl, cleaned up on every way out. libcurl's global
// set-up runs once, before the first handle is made.
class CurlHandle {
 public:
  CurlHandle();
  ~CurlHandle();
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  // The handle, null when libcurl could not make one.
  CURL* get() const { return handle_; }

 private:
  CURL* handle_;
};

// From now on, every request (libcurl's) ends within about a second of
// `*flag` turning true, failing with "interrupted" (`Failure::Interrupted`);
// null: never. The flag must live for the rest of the process (Ctrl-C's
// flag, `interruptFlag()`).
void abortRequestsWhen(const std::atomic<bool>* flag);

// While this lives, the requests of this thread go on whatever the flag of
// `abortRequestsWhen` says (their time limits still hold): the clean-up
// after an interrupt, such as the abort of a multipart upload, must still
// reach its peer.
class CleanUpRequests {
 public:
  CleanUpRequests();
  ~CleanUpRequests();
  CleanUpRequests(const CleanUpRequests&) = delete;
  CleanUpRequests& operator=(const CleanUpRequests&) = delete;
};

// A multi handle of libcurl, cleaned up on every way out.
class CurlMulti {
 public:
  CurlMulti();
  ~CurlMulti();
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;

  CURLM* get() const { return multi_; }

 private:
  CURLM* multi_;
};

// Everything one request sets on its handle. `setOptions` is the one place
// where the tool sets libcurl options.
struct HandleSetup {
  std::string url;
  curl_slist* headers = nullptr;
  char* errorBuffer = nullptr;  // CURL_ERROR_SIZE bytes for libcurl's error text
  std::string method;           // HEAD asks for no body; anything but GET is sent as it is
  const std::string* body = nullptr;  // sent as it is when not null
  int64_t uploadLength = -1;    // when not negative, the body comes from `read` instead
  long timeoutMs = 0;           // for the whole request; 0 for none
  long connectSeconds = 0;
  bool compressed = false;      // ask for compressed answers and decompress them
  long lowSpeedSeconds = 0;     // abort below `lowSpeedBytes` a second for this long; 0 for never
  long lowSpeedBytes = 0;
  bool largeBuffers = false;    // streams: larger receive and send buffers
  curl_write_callback write = nullptr;
  curl_read_callback read = nullptr;
  curl_write_callback header = nullptr;
  void* data = nullptr;         // what the three callbacks receive
};

// Set `setup` on `handle`, on top of what every request of the tool starts
// from: http and https only, no signals (handles are used off the main
// thread too), the process's shared name lookups and TLS sessions, and
// redirects not followed here: each client decides where its credentials
// may go.
void setOptions(CURL* handle, const HandleSetup& setup);

// Take back what `setOptions` lent `handle` (headers, error buffer),
// so that the handle outlives them safely.
void clearOptions(CURL* handle);

// Turn on `handle`'s in-memory cookie store: cookies the peer sets go back
// with later requests on it; nothing is read from or written to disk.
void keepCookies(CURL* handle);

}  // namespace vantorel
