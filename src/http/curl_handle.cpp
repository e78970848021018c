#include "http/curl_handle.h"

#include <mutex>

namespace vantorel {

namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlHandle::CurlHandle() {
  globalInit();
  handle_ = curl_easy_init();
}

CurlHandle::~CurlHandle() {
  if (handle_)
    curl_easy_cleanup(handle_);
}

CurlMulti::CurlMulti() {
  globalInit();
  multi_ = curl_multi_init();
}

CurlMulti::~CurlMulti() {
  if (multi_)
    curl_multi_cleanup(multi_);
}

void setRequestBasics(CURL* handle, const std::string& url, curl_slist* headers, char* errorBuffer) {
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
}

}  // namespace vantorel
