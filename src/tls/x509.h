#pragma once

#include <openssl/x509.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// What the tool reads of X.509 certificates, wherever they come from.

// The end of `cert`'s validity period; nothing when it cannot be read.
std::optional<std::chrono::system_clock::time_point> notAfterOf(const X509* cert);

// The subject alternative names of `cert`, in order: DNS names as their
// bytes stand, IP addresses as 16 bytes each (IPv4 in its IPv6-mapped form).
void readNames(const X509* cert, std::vector<std::string>& dns, std::vector<std::string>& ips);

// An IP address as 16 bytes (IPv4 in its IPv6-mapped form), "" when `raw`
// has neither length (4 or 16).
std::string ipBytes(const unsigned char* raw, size_t length);

// The common name of `cert`'s issuer as UTF-8, "" when it has none.
std::string issuerCommonName(const X509* cert);

}  // namespace vantorel
