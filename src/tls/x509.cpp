#include "tls/x509.h"

#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "util/openssl.h"

namespace vantorel {

namespace {

// `text` of an ASN.1 string as UTF-8.
std::string utf8(const ASN1_STRING* text) {
  unsigned char* out = nullptr;
  int n = ASN1_STRING_to_UTF8(&out, text);
  if (n < 0)
    return "";
  std::string result(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  OPENSSL_free(out);
  return result;
}

}  // namespace

std::string ipBytes(const unsigned char* raw, size_t length) {
  if (length == 16)
    return std::string(reinterpret_cast<const char*>(raw), 16);
  if (length == 4)
    return std::string(10, '\0') + std::string(2, '\xff') + std::string(reinterpret_cast<const char*>(raw), 4);
  return "";
}

std::optional<std::chrono::system_clock::time_point> notAfterOf(const X509* cert) {
  std::tm tm{};
  const ASN1_TIME* notAfter = X509_get0_notAfter(cert);
  if (!notAfter || ASN1_TIME_to_tm(notAfter, &tm) != 1)
    return std::nullopt;
  // A certificate may name any year from 0 to 9999; the clock holds about
  // 292 years either side of 1970. Two centuries either way is "long ago" or
  // "far ahead" all the same, and leaves room for the days-left arithmetic.
  constexpr int64_t kFarthest = int64_t{200} * 366 * 86400;
  const int64_t seconds = std::clamp<int64_t>(static_cast<int64_t>(timegm(&tm)), -kFarthest, kFarthest);
  return std::chrono::system_clock::from_time_t(static_cast<time_t>(seconds));
}

void readNames(const X509* cert, std::vector<std::string>& dns, std::vector<std::string>& ips) {
  NamesPtr names(static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  if (!names)
    return;
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (name->type == GEN_DNS) {
      const ASN1_IA5STRING* s = name->d.dNSName;
      dns.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
    } else if (name->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* s = name->d.iPAddress;
      std::string ip = ipBytes(ASN1_STRING_get0_data(s), static_cast<size_t>(ASN1_STRING_length(s)));
      if (!ip.empty())
        ips.push_back(ip);
    }
  }
}

std::string issuerCommonName(const X509* cert) {
  X509_NAME* issuer = X509_get_issuer_name(cert);
  int at = issuer ? X509_NAME_get_index_by_NID(issuer, NID_commonName, -1) : -1;
  return at >= 0 ? utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(issuer, at))) : "";
}

}  // namespace vantorel
