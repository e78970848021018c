#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace fake {

// Keys and certificates made at test time with OpenSSL, as PEM text.

enum class KeyKind { RSA, EC, Ed25519 };
enum class KeyForm {
  PKCS8,        // "PRIVATE KEY"
  Traditional,  // "RSA PRIVATE KEY" / "EC PRIVATE KEY"
  Encrypted,    // "ENCRYPTED PRIVATE KEY" under a passphrase
};

// A new private key of `kind` written in `form`.
std::string newKey(KeyKind kind, KeyForm form = KeyForm::PKCS8);

// What a test certificate says about itself, set fluently:
// `CertFields().dns({"a.example"}).until(t)`.
struct CertFields {
  std::string commonName = "test";
  std::vector<std::string> dnsNames;
  std::vector<std::string> ipNames;  // textual IPv4 or IPv6 addresses
  std::time_t notBefore = 0;         // 0: one day ago
  std::time_t notAfter = 0;          // 0: thirty days ahead

  CertFields& cn(std::string name) { commonName = std::move(name); return *this; }
  CertFields& dns(std::vector<std::string> names) { dnsNames = std::move(names); return *this; }
  CertFields& ips(std::vector<std::string> names) { ipNames = std::move(names); return *this; }
  CertFields& from(std::time_t when) { notBefore = when; return *this; }
  CertFields& until(std::time_t when) { notAfter = when; return *this; }
};

// A certificate for the key `keyPEM` (any unencrypted form of `newKey`),
// signed by that same key.
std::string newCert(const std::string& keyPEM, const CertFields& spec);

// Unix seconds of the UTC instant `year`-`month`-`day` `hour`:00:00.
std::time_t utcTime(int year, int month, int day, int hour = 0);
// `when` as the UTC date YYYY-MM-DD.
std::string dateOf(std::time_t when);

}  // namespace fake
