#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/err.h"
#include "tls/probe.h"

namespace vantorel {

// Reading certificates and private keys from PEM text, and the host-name
// rules that decide what a certificate covers.

// What the listing shows of a stored certificate.
struct CertMeta {
  std::string names;                      // DNS names joined by ","
  std::optional<std::chrono::system_clock::time_point> expires;  // absent when unreadable
};

// The metadata of the first PEM block of `pem`, whatever its block type, read
// as an X.509 certificate. Never fails: no block or a block that is not a
// certificate gives empty names and no expiry.
CertMeta certMeta(const std::string& pem);

// The server certificate of a chain, as the upload checks need it.
struct ServerCert {
  std::chrono::system_clock::time_point notAfter;
  std::vector<std::string> dnsNames;  // DNS subject alternative names, in order
  std::vector<std::string> ipNames;   // IP subject alternative names, 16 bytes each
};

// Check that `keyPEM` holds a private key that belongs to the first
// certificate of the chain `chainPEM` (its CERTIFICATE blocks, every one of
// which must parse), and return that first certificate. The key may be in any
// unencrypted form OpenSSL reads (PKCS#8, RSA, EC, ...). The error is the
// reason in a few words; it never quotes the key.
Result<ServerCert> loadPair(const std::string& chainPEM, const std::string& keyPEM);

// Whether `cert` covers `host`: a host name must match one of the DNS names
// (case-insensitive, one trailing dot ignored, a leading "*" label matching
// exactly one label), an IP address (IPv6 possibly in brackets) one of the IP
// names. The subject's common name never counts. The error says why not.
Err covers(const ServerCert& cert, const std::string& host);

}  // namespace vantorel
