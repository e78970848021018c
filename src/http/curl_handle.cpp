#include "http/curl_handle.h"

#include <mutex>

namespace vantorel {

namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What every handle of the process shares: name lookups and TLS sessions,
// so that a second connection to a host resumes the first one's session.
// Connections themselves stay with their handle: libcurl does not share a
// connection cache between threads.
class Shared {
 public:
  Shared() {
    globalInit();
    share_ = curl_share_init();
    if (!share_)
      return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Shared() {
    if (share_)
      curl_share_cleanup(share_);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->mutexes_[data % kLocks].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->mutexes_[data % kLocks].unlock();
  }

  static constexpr int kLocks = CURL_LOCK_DATA_LAST;
  std::mutex mutexes_[kLocks];
  CURLSH* share_ = nullptr;
};

CURLSH* shared() {
  static Shared instance;
  return instance.get();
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
  curl_easy_setopt(handle, CURLOPT_SHARE, shared());
}

}  // namespace vantorel
