#pragma once

#include <curl/curl.h>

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

// The options every request of the tool starts from: `url`, http and https
// only, no signals (handles are used off the main thread too), `headers` and
// the buffer for libcurl's error text, and the process's shared name
// lookups and TLS sessions. Redirects are not followed here: each client
// decides where its credentials may go.
void setRequestBasics(CURL* handle, const std::string& url, curl_slist* headers, char* errorBuffer);

}  // namespace vantorel
