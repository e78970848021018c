#include "http/curl_handle.h"

#include <atomic>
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

namespace {

std::atomic<const std::atomic<bool>*> abortFlag{nullptr};
thread_local int cleaningUp = 0;  // the `CleanUpRequests` alive on this thread

// libcurl's progress callback, called about once a second at least, on the
// thread that runs the request: a request ends as soon as the abort flag is
// set, unless it cleans up.
int watchAbort(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const std::atomic<bool>* flag = abortFlag.load();
  return flag && flag->load() && cleaningUp == 0 ? 1 : 0;
}

}  // namespace

void abortRequestsWhen(const std::atomic<bool>* flag) {
  abortFlag.store(flag);
}

CleanUpRequests::CleanUpRequests() {
  ++cleaningUp;
}

CleanUpRequests::~CleanUpRequests() {
  --cleaningUp;
}

void setOptions(CURL* handle, const HandleSetup& setup) {
  curl_easy_setopt(handle, CURLOPT_URL, setup.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, setup.headers);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, setup.errorBuffer);
  curl_easy_setopt(handle, CURLOPT_SHARE, shared());
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, setup.timeoutMs);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, setup.connectSeconds);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, watchAbort);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  // Every option below is set either way: a handle is reused for the
  // next request, which must not inherit this one's.
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, setup.compressed ? "" : nullptr);
  const bool watched = setup.lowSpeedSeconds > 0;
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, watched ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, watched ? setup.lowSpeedBytes : 0L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, watched ? setup.lowSpeedSeconds : 0L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, setup.write);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, setup.data);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, setup.header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, setup.data);

  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  if (setup.method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    return;
  }
  if (setup.uploadLength >= 0) {
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(setup.uploadLength));
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, setup.read);
    curl_easy_setopt(handle, CURLOPT_READDATA, setup.data);
  }
  if (setup.largeBuffers) {
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, 1024L * 1024);
  }
  if (setup.method != "GET" && !(setup.method == "PUT" && setup.uploadLength >= 0))
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, setup.method.c_str());
  if (setup.body) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(setup.body->size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, setup.body->c_str());
  }
}

void clearOptions(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
}

void keepCookies(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
}

}  // namespace vantorel
