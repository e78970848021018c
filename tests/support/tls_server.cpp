/*
 * Makes throwaway certificates and runs small servers that each treat a TLS client differently.
 * Listener binds a socket and runs one thread that accepts connections and passes them to a serve
 * function, one at a time. TLSServer completes the handshake and records the requested host names,
 * SilentServer holds connections without answering, and BrokenCertServer replies with a malformed
 * certificate. Each of these starts its thread at the end of its constructor and stops it first in
 * its destructor, because the thread may use the object's members.
 */
#include "support/tls_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace fake {

namespace {

struct FreeKey {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FreeX509 {
  void operator()(X509* x) const { X509_free(x); }
};
struct FreeBIO {
  void operator()(BIO* b) const { BIO_free(b); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeKey>;
using X509Ptr = std::unique_ptr<X509, FreeX509>;
using BIOPtr = std::unique_ptr<BIO, FreeBIO>;

void check(bool good, const char* what) {
  if (!good)
    throw std::runtime_error(std::string("test certificate: ") + what);
}

KeyPtr newKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The caller owns the result. Setting it on a certificate makes a copy, so makeCert frees it right
// after use.
X509_NAME* nameOf(const std::string& cn) {
  X509_NAME* name = X509_NAME_new();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                             0);
  return name;
}

std::string bioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

// Two names become the text "DNS:a.example,DNS:b.example", which OpenSSL's configuration parser
// turns into the extension. The certificate takes a copy, so `ext` is freed here. An empty list
// adds no extension at all.
void addSAN(X509* cert, const std::vector<std::string>& dnsNames) {
  if (dnsNames.empty())
    return;
  std::string value;
  for (const std::string& n : dnsNames)
    value += (value.empty() ? "DNS:" : ",DNS:") + n;
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, value.c_str());
  check(ext != nullptr, "subject alternative names");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Set SO_RCVTIMEO and SO_SNDTIMEO so a stuck peer cannot hold a server.
void limitSocket(int fd) {
  // Five seconds for each blocking receive or send.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

// Builds a certificate around a fresh key and returns both as PEM text. An empty issuerCN gives a
// self-signed certificate; otherwise a second key signs it under that issuer's name and is then
// dropped.
Pem makeCert(const CertSpec& spec) {
  KeyPtr key = newKey();
  X509Ptr cert(X509_new());
  X509_set_version(cert.get(), 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // With its top bit set, the number would need an extra leading zero byte in DER; clearing it
  // keeps the serial within eight bytes.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Both ends from one reading of the clock, which `Pem::notAfter` repeats.
  std::time_t now = std::time(nullptr);
  X509_time_adj(X509_getm_notBefore(cert.get()), static_cast<long>(spec.notBefore.count()), &now);
  X509_time_adj(X509_getm_notAfter(cert.get()), static_cast<long>(spec.notAfter.count()), &now);
  X509_set_pubkey(cert.get(), key.get());

  X509_NAME* subject = nameOf(spec.commonName);
  X509_set_subject_name(cert.get(), subject);
  X509_NAME_free(subject);
  addSAN(cert.get(), spec.dnsNames);

  KeyPtr signer;
  if (spec.issuerCN.empty()) {
    // Copies the subject, which must therefore be set before this point.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  } else {
    signer = newKey();  // a throwaway CA: nothing verifies the chain
    X509_NAME* issuer = nameOf(spec.issuerCN);
    X509_set_issuer_name(cert.get(), issuer);
    X509_NAME_free(issuer);
  }
  check(X509_sign(cert.get(), signer ? signer.get() : key.get(), EVP_sha256()) > 0, "signing");

  Pem pem;
  BIOPtr certOut(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(certOut.get(), cert.get());
  pem.cert = bioText(certOut.get());
  BIOPtr keyOut(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  pem.key = bioText(keyOut.get());
  pem.notAfter = now + static_cast<std::time_t>(spec.notAfter.count());
  return pem;
}

Pem validCert(const std::string& host, int days) {
  CertSpec spec;
  spec.commonName = host;
  spec.dnsNames = {host};
  spec.issuerCN = kTestCA;
  // The spare hour keeps the count of whole days left steady while a test runs: for 10 days the
  // end is 241 hours ahead, so a check some seconds later still finds 10 full days.
  spec.notAfter = std::chrono::hours(24 * days + 1);
  return makeCert(spec);
}

Pem expiredCert(const std::string& host, int daysAgo) {
  CertSpec spec;
  spec.commonName = host;
  spec.dnsNames = {host};
  spec.issuerCN = kTestCA;
  // With daysAgo 3, validity runs from 2232 hours ago to 73 hours ago. The spare hour again makes
  // the whole days since expiry come out as 3.
  spec.notBefore = std::chrono::hours(-24 * (daysAgo + 90));
  spec.notAfter = -std::chrono::hours(24 * daysAgo + 1);
  return makeCert(spec);
}

Pem selfSignedCert(const std::string& name) {
  CertSpec spec;
  spec.commonName = name;
  spec.dnsNames = {name};
  spec.notAfter = std::chrono::hours(24 * 30 + 1);
  return makeCert(spec);
}

// Returns the certificate's path first, then the key's. `dir` must exist already, since opening a
// file does not create folders.
std::pair<std::string, std::string> writePem(const std::string& dir, const std::string& stem, const Pem& pem) {
  std::string certPath = dir + "/" + stem + ".crt", keyPath = dir + "/" + stem + ".key";
  std::ofstream(certPath, std::ios::binary) << pem.cert;
  std::ofstream(keyPath, std::ios::binary) << pem.key;
  return {certPath, keyPath};
}

// ---- Listener

int loopbackStart() {
  // Gives 0 to 252, the same throughout one process: process id 1000 gives 241. Ids that differ by
  // a multiple of 253 share a value.
  return static_cast<int>(getpid() % 253);
}

// A failure does not throw: it leaves its errno value in bindError_. fd_ is assigned only as the
// last step, once the socket is bound and listening.
Listener::Listener(const std::string& address, int port) : address_(address) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    bindError_ = errno;
    return;
  }
  int one = 1;
  // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    // inet_pton rejects malformed text without setting errno, hence the EINVAL fallback. The value
    // is saved before close, which may change errno.
    bindError_ = errno ? errno : EINVAL;
    close(fd);
    return;
  }
  socklen_t len = sizeof addr;
  // Port 0 lets the kernel choose, so the real number has to be read back.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  fd_ = fd;
}

Listener::~Listener() {
  stop();
  if (fd_ >= 0)
    close(fd_);
}

// `serve` takes over each accepted descriptor and must close it or keep it for later. It runs on
// the accepting thread, so a slow call delays the next connection.
void Listener::start(std::function<void(int fd)> serve) {
  if (fd_ < 0 || pipe2(wake_, O_CLOEXEC) != 0)
    return;
  thread_ = std::thread([this, serve = std::move(serve)] {
    sigset_t pipe;  // a client that hangs up early must not end the test process
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Blocked for this thread only; a write to a closed connection then fails with EPIPE instead.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      // After an interrupted poll both revents are still 0, so the loop simply comes round again.
      if (poll(fds, 2, -1) < 0 && errno != EINTR)
        return;
      // Tested before the socket, so a stop request wins over connections still waiting.
      if (fds[1].revents)
        return;
      if (!(fds[0].revents & POLLIN))
        continue;
      int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0)
        continue;
      // Counted before serving, so the number includes a connection still in progress.
      ++accepted_;
      limitSocket(conn);
      serve(conn);
    }
  });
}

// Wakes the thread's poll with one byte and waits for it, including any serve call under way. A
// second call finds no joinable thread and both pipe ends at -1, so derived and base destructors
// can both call it.
void Listener::stop() {
  if (thread_.joinable()) {
    char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (int& end : wake_)
    if (end >= 0) {
      close(end);
      end = -1;
    }
}

// ---- TLSServer

struct TLSServer::Context {
  SSL_CTX* ctx = nullptr;
  ~Context() { SSL_CTX_free(ctx); }
};

// If loading the certificate or key fails, the exception leaves before any thread exists, and the
// base class closes the socket.
TLSServer::TLSServer(const Pem& pem, const std::string& address, int port)
    : Listener(address, port), context_(std::make_unique<Context>()) {
  context_->ctx = SSL_CTX_new(TLS_server_method());
  BIOPtr certIn(BIO_new_mem_buf(pem.cert.data(), static_cast<int>(pem.cert.size())));
  BIOPtr keyIn(BIO_new_mem_buf(pem.key.data(), static_cast<int>(pem.key.size())));
  X509Ptr cert(PEM_read_bio_X509(certIn.get(), nullptr, nullptr, nullptr));
  KeyPtr key(PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr));
  // The context takes its own references, so the local certificate and key can be released when
  // the constructor ends.
  check(cert && key && SSL_CTX_use_certificate(context_->ctx, cert.get()) == 1 &&
            SSL_CTX_use_PrivateKey(context_->ctx, key.get()) == 1,
        "loading into the server");
  // Recorded while the client hello is read, so before the client can finish.
  SSL_CTX_set_tlsext_servername_callback(context_->ctx, +[](SSL* ssl, int*, void* self) {
    // Null when the client sent no host name; that is recorded as an empty string.
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    auto* server = static_cast<TLSServer*>(self);
    // The callback runs on the server's thread while a test may be calling serverNames.
    std::lock_guard<std::mutex> lock(server->mutex_);
    server->names_.push_back(name ? name : "");
    return SSL_TLSEXT_ERR_OK;
  });
  SSL_CTX_set_tlsext_servername_arg(context_->ctx, this);
  // Comes last, because the thread uses the context and callback set up above.
  start([this](int fd) { serve(fd); });
}

TLSServer::~TLSServer() {
  // The base destructor's own stop would come too late: names_, mutex_ and context_ are gone by
  // then.
  stop();
}

std::vector<std::string> TLSServer::serverNames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return names_;
}

// Only a completed handshake is followed by a close notice. SSL_free leaves the descriptor open,
// so it is closed by hand. The error queue belongs to the thread and is cleared so that one failed
// handshake does not affect the next connection.
void TLSServer::serve(int fd) {
  SSL* ssl = SSL_new(context_->ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1)
    SSL_shutdown(ssl);
  SSL_free(ssl);
  ERR_clear_error();
  close(fd);
}

// ---- SilentServer

SilentServer::SilentServer(const std::string& address, int port) : Listener(address, port) {
  start([this](int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept open rather than closed, so the client sees a connection that stays quiet instead of an
    // end of stream.
    held_.push_back(fd);
  });
}

SilentServer::~SilentServer() {
  // Once the thread has been joined nothing can add to held_, so the loop needs no lock.
  stop();
  for (int fd : held_)
    close(fd);
}

// ---- BrokenCertServer

namespace {

// Appends a length as three bytes, highest first, as TLS handshake messages carry it: 300 becomes
// 00 01 2c.
void put24(std::string& out, size_t n) {
  out += static_cast<char>((n >> 16) & 0xff);
  out += static_cast<char>((n >> 8) & 0xff);
  out += static_cast<char>(n & 0xff);
}

// ServerHello (TLS 1.2, ECDHE-RSA-AES128-GCM-SHA256, secure renegotiation
// extension) and Certificate carrying bytes that are not a certificate, in
// one handshake record.
std::string brokenFlight() {
  std::string hello = "\x03\x03";
  hello += std::string(32, '\x11');                 // server random
  hello += '\x00';                                   // no session id
  hello += std::string("\xc0\x2f", 2);               // cipher suite
  hello += '\x00';                                   // no compression
  // The explicit length is needed because the text contains zero bytes, at which a plain literal
  // would be cut off.
  hello += std::string("\x00\x05\xff\x01\x00\x01\x00", 7);  // renegotiation_info
  std::string garbage = "this is not a certificate";
  std::string entry;
  put24(entry, garbage.size());
  entry += garbage;
  // Lengths nest here: the 25 bytes of text make an entry of 28 with its own length, and the
  // list's length in front makes a body of 31.
  std::string certBody;
  put24(certBody, entry.size());
  certBody += entry;

  // Each message is a type byte, a three-byte length and its body. The two come to 49 and 35
  // bytes, so the record header below announces 84.
  std::string flight;
  flight += '\x02';
  put24(flight, hello.size());
  flight += hello;
  flight += '\x0b';
  put24(flight, certBody.size());
  flight += certBody;

  std::string record = "\x16\x03\x03";
  record += static_cast<char>((flight.size() >> 8) & 0xff);
  record += static_cast<char>(flight.size() & 0xff);
  return record + flight;
}

}  // namespace

BrokenCertServer::BrokenCertServer(const std::string& address, int port) : Listener(address, port) {
  start([](int fd) {
    char buf[4096];
    if (recv(fd, buf, sizeof buf, 0) > 0) {  // the client hello
      std::string flight = brokenFlight();
      send(fd, flight.data(), flight.size(), MSG_NOSIGNAL);
      // Reads and drops whatever the client still sends, until it closes or the receive limit
      // passes. Closing with unread data could reset the connection before the client has read the
      // reply.
      while (recv(fd, buf, sizeof buf, 0) > 0) {
      }
    }
    close(fd);
  });
}

BrokenCertServer::~BrokenCertServer() {
  stop();
}

}  // namespace fake
