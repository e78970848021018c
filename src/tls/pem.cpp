#include "tls/pem.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "tls/x509.h"
#include "util/openssl.h"
#include "util/text.h"

namespace vantorel {

using Clock = std::chrono::system_clock;

namespace {

// One PEM block: its type ("CERTIFICATE") and decoded content.
struct Block {
  std::string type;
  std::string headers;  // "Proc-Type: 4,ENCRYPTED" and the like
  std::string der;
};

// Leaves OpenSSL's error queue empty however a parse ended, so that no stale
// error shows up in a later TLS connection of the same process.
struct ErrorQueueGuard {
  ~ErrorQueueGuard() { ERR_clear_error(); }
};

// Read the next PEM block of `bio`. Returns false at the end of the blocks;
// `broken` is set when a block began but could not be decoded.
bool nextBlock(BIO* bio, Block& block, bool& broken) {
  char* type = nullptr;
  char* headers = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  ERR_clear_error();
  if (PEM_read_bio(bio, &type, &headers, &data, &length) != 1) {
    unsigned long code = ERR_peek_last_error();
    broken = !(ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE);
    return false;
  }
  block.type = type;
  block.headers = headers;
  block.der.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  OPENSSL_free(type);
  OPENSSL_free(headers);
  OPENSSL_clear_free(data, static_cast<size_t>(length));
  return true;
}

BioPtr memoryBio(const std::string& text) {
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Every PEM block of `text`, in order; `broken` when one of them is damaged
// (the blocks before it are still returned).
std::vector<Block> blocksOf(const std::string& text, bool& broken) {
  std::vector<Block> blocks;
  broken = false;
  BioPtr bio = memoryBio(text);
  Block block;
  while (bio && nextBlock(bio.get(), block, broken))
    blocks.push_back(std::move(block));
  return blocks;
}

bool isKeyBlock(const Block& block) {
  return block.type.ends_with("PRIVATE KEY");
}

bool isCertBlock(const Block& block) {
  return block.type == "CERTIFICATE";
}

bool any(const std::vector<Block>& blocks, bool (*test)(const Block&)) {
  for (const Block& block : blocks)
    if (test(block))
      return true;
  return false;
}

// `der` parsed as one X.509 certificate with nothing left over.
X509Ptr parseCertificate(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (cert && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
    cert.reset();
  return cert;
}

std::string join(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i)
    out += (i ? separator : "") + items[i];
  return out;
}

// Fill `chain` with the parsed certificates of `chainPEM`, or say why none.
Err chainOf(const std::string& chainPEM, std::vector<X509Ptr>& chain) {
  bool broken = false;
  std::vector<Block> blocks = blocksOf(chainPEM, broken);
  if (broken)
    return Err("the certificate file holds a damaged PEM block");
  for (const Block& block : blocks) {
    if (!isCertBlock(block))
      continue;
    X509Ptr cert = parseCertificate(block.der);
    if (!cert)
      return Err("certificate " + std::to_string(chain.size() + 1) + " of the chain cannot be parsed");
    chain.push_back(std::move(cert));
  }
  if (!chain.empty())
    return Err();
  if (any(blocks, isKeyBlock))
    return Err("the certificate file holds a private key, not a certificate");
  return Err("no certificate in the certificate file");
}

// Set `key` to the first private key of `keyPEM`, or say why there is none.
Err keyOf(const std::string& keyPEM, KeyPtr& key) {
  bool broken = false;
  std::vector<Block> blocks = blocksOf(keyPEM, broken);
  if (broken)
    return Err("the key file holds a damaged PEM block");
  const Block* found = nullptr;
  for (const Block& block : blocks)
    if (!found && isKeyBlock(block))
      found = &block;
  if (!found && any(blocks, isCertBlock))
    return Err("the key file holds a certificate, not a private key");
  if (!found)
    return Err("no private key in the key file");
  if (found->type == "ENCRYPTED PRIVATE KEY" || found->headers.find("ENCRYPTED") != std::string::npos)
    return Err("the private key is encrypted; give it without a passphrase");
  const auto* p = reinterpret_cast<const unsigned char*>(found->der.data());
  key.reset(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(found->der.size())));
  if (!key)
    return Err("the private key cannot be parsed");
  return Err();
}

// `host` as 16 address bytes when it is an IP address (IPv6 possibly in
// brackets), "" otherwise.
std::string ipOfHost(const std::string& host) {
  std::string bare = host;
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']')
    bare = bare.substr(1, bare.size() - 2);
  unsigned char raw[16];
  if (inet_pton(AF_INET, bare.c_str(), raw) == 1)
    return ipBytes(raw, 4);
  if (inet_pton(AF_INET6, bare.c_str(), raw) == 1)
    return ipBytes(raw, 16);
  return "";
}

std::string ipText(const std::string& bytes) {
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
  char text[INET6_ADDRSTRLEN] = {};
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(raw, kMapped, 12) == 0)
    inet_ntop(AF_INET, raw + 12, text, sizeof text);
  else
    inet_ntop(AF_INET6, raw, text, sizeof text);
  return text;
}

std::vector<std::string> labelsOf(const std::string& name) {
  std::vector<std::string> labels;
  size_t start = 0;
  for (;;) {
    size_t dot = name.find('.', start);
    labels.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos)
      return labels;
    start = dot + 1;
  }
}

// `name` in lower case without one trailing dot.
std::string canonical(const std::string& name) {
  std::string out = lower(name);
  if (!out.empty() && out.back() == '.')
    out.pop_back();
  return out;
}

// Whether the DNS name `pattern` matches `host`; a leading "*" label stands
// for exactly one non-empty label.
bool matchesName(const std::string& pattern, const std::string& host) {
  std::vector<std::string> want = labelsOf(canonical(pattern));
  std::vector<std::string> have = labelsOf(canonical(host));
  if (want.size() != have.size())
    return false;
  for (size_t i = 0; i < want.size(); ++i) {
    if (have[i].empty())
      return false;
    if (i == 0 && want[i] == "*")
      continue;
    if (want[i] != have[i])
      return false;
  }
  return true;
}

}  // namespace

CertMeta certMeta(const std::string& pem) {
  ErrorQueueGuard guard;
  BioPtr bio = memoryBio(pem);
  Block block;
  bool broken = false;
  if (!bio || !nextBlock(bio.get(), block, broken))
    return {};
  X509Ptr cert = parseCertificate(block.der);
  if (!cert)
    return {};
  std::vector<std::string> dns, ips;
  readNames(cert.get(), dns, ips);
  return {join(dns, ","), notAfterOf(cert.get())};
}

Result<ServerCert> loadPair(const std::string& chainPEM, const std::string& keyPEM) {
  ErrorQueueGuard guard;
  std::vector<X509Ptr> chain;
  if (Err e = chainOf(chainPEM, chain))
    return {ServerCert(), e};
  KeyPtr key;
  if (Err e = keyOf(keyPEM, key))
    return {ServerCert(), e};
  X509* leaf = chain.front().get();
  if (X509_check_private_key(leaf, key.get()) != 1)
    return {ServerCert(), Err("the private key does not belong to the first certificate")};
  std::optional<Clock::time_point> notAfter = notAfterOf(leaf);
  if (!notAfter)
    return {ServerCert(), Err("the first certificate has an unreadable expiry date")};
  ServerCert server;
  server.notAfter = *notAfter;
  readNames(leaf, server.dnsNames, server.ipNames);
  return {server, Err()};
}

Err covers(const ServerCert& cert, const std::string& host) {
  std::string ip = ipOfHost(host);
  if (!ip.empty()) {
    std::vector<std::string> texts;
    for (const std::string& name : cert.ipNames) {
      if (name == ip)
        return Err();
      texts.push_back(ipText(name));
    }
    if (texts.empty())
      return Err("it holds no IP addresses");
    return Err("its IP addresses are " + join(texts, ", "));
  }
  for (const std::string& name : cert.dnsNames)
    if (matchesName(name, host))
      return Err();
  if (cert.dnsNames.empty())
    return Err("it holds no DNS names");
  return Err("its DNS names are " + join(cert.dnsNames, ", "));
}

}  // namespace vantorel
