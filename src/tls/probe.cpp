#include "tls/probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "http/url.h"
#include "tls/x509.h"
#include "util/files.h"
#include "util/openssl.h"
#include "util/text.h"

namespace vantorel {

using Clock = std::chrono::system_clock;

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// The limit as people read it: "5s", "300ms".
std::string limitText(std::chrono::milliseconds limit) {
  auto ms = limit.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
}

// Milliseconds left until `deadline`, never negative.
int msLeft(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The addresses of `host`, looked up on a helper thread so the lookup also
// counts against `deadline`; a lookup still running then is left to finish.
Result<std::vector<sockaddr_storage>> lookup(const std::string& host, const std::string& port,
                                                      Deadline deadline, const std::string& limit) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    bool finished = false;
    int code = 0;
    std::vector<sockaddr_storage> found;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, host, port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &result);
    std::vector<sockaddr_storage> found;
    for (addrinfo* a = code == 0 ? result : nullptr; a; a = a->ai_next) {
      sockaddr_storage s{};
      std::memcpy(&s, a->ai_addr, a->ai_addrlen);
      found.push_back(s);
    }
    if (result)
      freeaddrinfo(result);
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->finished = true;
    shared->code = code;
    shared->found = std::move(found);
    shared->ready.notify_one();
  }).detach();

  std::unique_lock<std::mutex> lock(shared->mutex);
  if (!shared->ready.wait_until(lock, deadline, [&] { return shared->finished; }))
    return {{}, Err("lookup " + host + ": timed out after " + limit)};
  if (shared->code != 0)
    return {{}, Err("lookup " + host + ": " + lower(gai_strerror(shared->code)))};
  if (shared->found.empty())
    return {{}, Err("lookup " + host + ": no addresses")};
  return {shared->found, Err()};
}

// Wait until `fd` is ready for `events` or `deadline` passes; true when ready.
bool waitFor(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, msLeft(deadline));
    if (n > 0)
      return true;
    if (n == 0 || errno != EINTR)
      return false;
  }
}

// A non-blocking TCP connection to the first of `addresses` that answers.
Result<int> connectAny(const std::vector<sockaddr_storage>& addresses, const std::string& address,
                               Deadline deadline, const std::string& limit) {
  std::string firstError;
  for (const sockaddr_storage& a : addresses) {
    int fd = socket(a.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      if (firstError.empty())
        firstError = lower(std::strerror(errno));
      continue;
    }
    socklen_t len = a.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    int code = connect(fd, reinterpret_cast<const sockaddr*>(&a), len) == 0 ? 0 : errno;
    if (code == EINPROGRESS) {
      if (!waitFor(fd, POLLOUT, deadline)) {
        close(fd);
        return {-1, Err("connect " + address + ": timed out after " + limit)};
      }
      socklen_t size = sizeof code;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size);
    }
    if (code == 0)
      return {fd, Err()};
    close(fd);
    if (firstError.empty())
      firstError = lower(std::strerror(code));
  }
  return {-1, Err("connect " + address + ": " + firstError)};
}

// The text of the TLS layer's newest error, or of the socket's.
std::string tlsErrorText(int sslError, int savedErrno) {
  auto reasonOf = [](unsigned long code) {
    const char* reason = ERR_reason_error_string(code);
    return std::string(reason ? reason : "error " + std::to_string(code));
  };
  // The newest entry names the step that failed, the oldest the cause.
  unsigned long last = ERR_peek_last_error(), first = ERR_peek_error();
  if (last != 0) {
    std::string text = reasonOf(last);
    return first == last || reasonOf(first) == text ? text : text + " (" + reasonOf(first) + ")";
  }
  if (sslError == SSL_ERROR_SYSCALL && savedErrno != 0)
    return lower(std::strerror(savedErrno));
  return "connection closed by peer";
}

bool isIPLiteral(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Blocks SIGPIPE on this thread while alive, so a peer that hangs up during
// the handshake gives an error instead of ending the process; a SIGPIPE
// raised meanwhile is consumed.
class QuietPipe {
 public:
  QuietPipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  }
  ~QuietPipe() {
    sigset_t pipe, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) && !sigismember(&old_, SIGPIPE)) {
      timespec zero{0, 0};
      sigtimedwait(&pipe, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  QuietPipe(const QuietPipe&) = delete;
  QuietPipe& operator=(const QuietPipe&) = delete;

 private:
  sigset_t old_;
};

// The leaf certificate `host` presents over the connected socket `fd`.
Result<X509Ptr> handshake(int fd, const std::string& host, const std::string& address, Deadline deadline,
                                  const std::string& limit) {
  ERR_clear_error();
  SSLContextPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx)
    return {nullptr, Err("tls setup: " + tlsErrorText(0, 0))};
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);  // we report certificates, we do not judge them
  SSLPtr ssl(SSL_new(ctx.get()));
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1)
    return {nullptr, Err("tls setup: " + tlsErrorText(0, 0))};
  if (!host.empty() && !isIPLiteral(host))  // server names are never addresses
    SSL_set_tlsext_host_name(ssl.get(), host.c_str());

  const std::string prefix = "tls handshake with " + address + ": ";
  for (;;) {
    int rc = SSL_connect(ssl.get());
    if (rc == 1)
      break;
    int saved = errno;
    int code = SSL_get_error(ssl.get(), rc);
    short events = code == SSL_ERROR_WANT_READ ? POLLIN : code == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (events == 0) {
      std::string text = tlsErrorText(code, saved);
      ERR_clear_error();
      return {nullptr, Err(prefix + text)};
    }
    if (!waitFor(fd, events, deadline))
      return {nullptr, Err(prefix + "timed out after " + limit)};
  }
  X509Ptr leaf(SSL_get1_peer_certificate(ssl.get()));
  SSL_shutdown(ssl.get());  // a courtesy close_notify; its outcome does not matter
  ERR_clear_error();
  if (!leaf)
    return {nullptr, Err(prefix + "no certificate presented")};
  return {std::move(leaf), Err()};
}

// The fields the tool reads of `cert`.
Result<Certificate> readCertificate(X509* cert) {
  Certificate out;
  std::optional<std::chrono::system_clock::time_point> notAfter = notAfterOf(cert);
  if (!notAfter)
    return {Certificate(), Err("certificate expiry unreadable")};
  out.notAfter = *notAfter;
  out.issuerCN = issuerCommonName(cert);
  std::vector<std::string> ips;
  readNames(cert, out.dnsNames, ips);
  return {out, Err()};
}

}  // namespace

Result<Certificate> probeTLS(const std::string& host, int port, std::chrono::milliseconds limit) {
  const Deadline deadline = std::chrono::steady_clock::now() + limit;
  const std::string limitWords = limitText(limit);
  const std::string address = host + ":" + std::to_string(port);
  // Split the way dialers do, so that a host holding a port of its own
  // never reaches a port it was not meant for.
  const Result<HostPort> split = parseHostPort(address, PortRule::Required);
  if (split.err)
    return {Certificate(), split.err.wrap("address " + address + ": ")};
  const std::string& name = split.value.host;
  const std::string& service = split.value.port;
  auto [addresses, lookupErr] = lookup(name, service, deadline, limitWords);
  if (lookupErr)
    return {Certificate(), lookupErr};

  QuietPipe quiet;
  auto [fd, connectErr] = connectAny(addresses, address, deadline, limitWords);
  if (connectErr)
    return {Certificate(), connectErr};
  Descriptor closer(fd);
  auto [leaf, tlsErr] = handshake(fd, name, address, deadline, limitWords);
  if (tlsErr)
    return {Certificate(), tlsErr};
  return readCertificate(leaf.get());
}

int64_t daysLeft(Clock::time_point when) {
  double hours = std::chrono::duration<double, std::ratio<3600>>(when - Clock::now()).count();
  return static_cast<int64_t>(hours / 24);
}

std::string utcDate(Clock::time_point when) {
  return formatUTC(Clock::to_time_t(when), "%Y-%m-%d");
}

}  // namespace vantorel
