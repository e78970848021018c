#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fake {

// A `T` (constructed from `args`, then an address and a port) listening on
// port 443 of some free 127.0.0.x (x from 2 to 254), or null when none can
// be bound (binding port 443 needs root).
template <class T, class... Args>
std::unique_ptr<T> onLoopback443(const Args&... args);

// A certificate and its private key in PEM form, made at test time.
struct Pem {
  std::string cert;
  std::string key;
  std::time_t notAfter = 0;  // the certificate's end, for expectations made from the same instant
};

// What `makeCert` makes. Times are relative to now.
struct CertSpec {
  std::string commonName = "localhost";
  std::vector<std::string> dnsNames = {"localhost"};  // subject alternative names
  std::string issuerCN;  // "" makes it self-signed; otherwise signed by a fresh CA of that name
  std::chrono::seconds notBefore = std::chrono::hours(-24);
  std::chrono::seconds notAfter = std::chrono::hours(24 * 90);
};

// A fresh P-256 key and a certificate as `spec` says.
Pem makeCert(const CertSpec& spec);

// The CA name that `validCert` and `expiredCert` give as issuer.
inline const char* kTestCA = "Vantorel Test CA";

// A certificate for `host` issued by kTestCA, valid from yesterday until
// `days` days from now (plus one hour, so whole-day counts are stable).
Pem validCert(const std::string& host, int days = 90);
// A certificate for `host` issued by kTestCA that ended `daysAgo` days ago
// (plus one hour).
Pem expiredCert(const std::string& host, int daysAgo = 10);
// A self-signed certificate for `name` (issuer = subject = `name`), valid
// for 30 days.
Pem selfSignedCert(const std::string& name);

// Write `pem` as dir/stem.crt and dir/stem.key; returns the two paths.
std::pair<std::string, std::string> writePem(const std::string& dir, const std::string& stem, const Pem& pem);

// Where `onLoopback443` starts looking, so parallel test processes rarely meet.
int loopbackStart();

// A TCP listener on `address` (127.0.0.x) and `port` (0: an ephemeral one)
// that hands every accepted connection to a handler on its own thread, one
// connection at a time. Connections get 5-second socket time-outs.
class Listener {
 public:
  Listener(const std::string& address, int port);
  virtual ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // False when the address could not be bound (port 443 without root).
  bool bound() const { return fd_ >= 0; }
  // The errno of the failed bind, 0 when bound.
  int bindError() const { return bindError_; }
  const std::string& address() const { return address_; }
  int port() const { return port_; }
  // Connections accepted so far.
  int accepted() const { return accepted_; }

 protected:
  // Start serving; derived classes call this at the end of their constructor
  // and `stop` at the start of their destructor.
  void start(std::function<void(int fd)> serve);
  void stop();

 private:
  std::string address_;
  int port_ = 0;
  int fd_ = -1;
  int bindError_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// A real TLS server presenting `pem`: it records the server name the client
// sent, completes the handshake and closes.
class TLSServer : public Listener {
 public:
  explicit TLSServer(const Pem& pem, const std::string& address = "127.0.0.1", int port = 0);
  ~TLSServer() override;

  // A TLS server on port 443 of some free 127.0.0.x, or null when none can
  // be bound (see `onLoopback443`).
  static std::unique_ptr<TLSServer> onPort443(const Pem& pem) { return onLoopback443<TLSServer>(pem); }

  // The server name (SNI) of each client hello, "" when none was sent.
  std::vector<std::string> serverNames() const;

 private:
  void serve(int fd);

  struct Context;
  std::unique_ptr<Context> context_;
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
};

// A port that accepts TCP connections and never says a word: a TLS
// handshake against it stalls until the client gives up.
class SilentServer : public Listener {
 public:
  explicit SilentServer(const std::string& address = "127.0.0.1", int port = 0);
  ~SilentServer() override;

 private:
  std::mutex mutex_;
  std::vector<int> held_;
};

// A TLS 1.2 speaker that answers the client's hello with a ServerHello and a
// certificate message whose certificate is not DER: what a broken host sends.
class BrokenCertServer : public Listener {
 public:
  explicit BrokenCertServer(const std::string& address = "127.0.0.1", int port = 0);
  ~BrokenCertServer() override;
};

template <class T, class... Args>
std::unique_ptr<T> onLoopback443(const Args&... args) {
  int start = loopbackStart();
  for (int i = 0; i < 253; ++i) {
    auto server = std::make_unique<T>(args..., "127.0.0." + std::to_string(2 + (start + i) % 253), 443);
    if (server->bound())
      return server;
    if (server->bindError() == EACCES)
      return nullptr;
  }
  return nullptr;
}

}  // namespace fake
