#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/err.h"

namespace vantorel {

// What the tool reads of an X.509 certificate.
struct Certificate {
  std::chrono::system_clock::time_point notAfter;       // end of the validity period
  std::string issuerCN;             // issuer common name, "" when none
  std::vector<std::string> dnsNames;  // DNS subject alternative names
};

// The certificate that `host` presents on `port` (the commands always use
// 443): TCP connect and TLS handshake under one `limit`, SNI set to `host`,
// nothing verified. Errors carry the connection or TLS layer's text.
Result<Certificate> probeTLS(const std::string& host, int port = 443,
                                     std::chrono::milliseconds limit = std::chrono::seconds(5));

// Whole days from now until `when`, truncated toward zero (negative when past).
int64_t daysLeft(std::chrono::system_clock::time_point when);

// `when` as the UTC date YYYY-MM-DD.
std::string utcDate(std::chrono::system_clock::time_point when);

}  // namespace vantorel
