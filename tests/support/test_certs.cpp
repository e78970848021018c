/*
 * Makes private keys and self-signed certificates with OpenSSL, in memory, and returns them as PEM
 * text. newKey generates a key and writes it in the wanted form; newCert parses such text again,
 * fills in a certificate and signs it with that key. Steps that go through check throw
 * std::runtime_error on failure. Two small helpers convert between UTC calendar dates and Unix
 * seconds, for setting and comparing validity dates.
 */
#include "support/test_certs.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace fake {

namespace {

// The free function is part of the type, so the smart pointers need no stored function pointer.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES_free>>;

void check(bool ok, const char* what) {
  if (!ok)
    throw std::runtime_error(std::string("openssl: ") + what);
}

// The BIO keeps its buffer, so the bytes are copied out before the caller frees it.
std::string textOf(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

KeyPtr readKey(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  // Without a callback the last argument serves as the passphrase, so OpenSSL does not stop to ask
  // at the terminal.
  KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>("")));
  check(key != nullptr, "read key");
  return key;
}

GENERAL_NAME* dnsName(const std::string& name) {
  GENERAL_NAME* gn = GENERAL_NAME_new();
  ASN1_IA5STRING* s = ASN1_IA5STRING_new();
  ASN1_STRING_set(s, name.data(), static_cast<int>(name.size()));
  // This hands `s` over to `gn`; freeing `gn` frees both.
  GENERAL_NAME_set0_value(gn, GEN_DNS, s);
  return gn;
}

GENERAL_NAME* ipName(const std::string& text) {
  unsigned char raw[16];
  int length = 0;
  if (inet_pton(AF_INET, text.c_str(), raw) == 1)
    length = 4;
  else if (inet_pton(AF_INET6, text.c_str(), raw) == 1)
    length = 16;
  check(length > 0, "ip address");
  GENERAL_NAME* gn = GENERAL_NAME_new();
  ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(s, raw, length);
  GENERAL_NAME_set0_value(gn, GEN_IPADD, s);
  return gn;
}

}  // namespace

std::string newKey(KeyKind kind, KeyForm form) {
  KeyPtr key;
  switch (kind) {
    case KeyKind::RSA:
      // The function is variadic and reads a size_t here; a plain int would not be converted.
      key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}));
      break;
    case KeyKind::EC:
      key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
      break;
    case KeyKind::Ed25519:
      key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
      break;
  }
  check(key != nullptr, "keygen");
  BioPtr bio(BIO_new(BIO_s_mem()));
  int ok = 0;
  switch (form) {
    case KeyForm::PKCS8:
      ok = PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
      break;
    case KeyForm::Traditional:
      ok = PEM_write_bio_PrivateKey_traditional(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
      break;
    case KeyForm::Encrypted:
      ok = PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                         const_cast<char*>("secret"));
      break;
  }
  check(ok == 1, "write key");
  return textOf(bio.get());
}

std::string newCert(const std::string& keyPEM, const CertFields& spec) {
  KeyPtr key = readKey(keyPEM);
  X509Ptr cert(X509_new());
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  std::time_t now = std::time(nullptr);
  // Zero selects the default, so the Unix epoch itself cannot be asked for.
  std::time_t notBefore = spec.notBefore ? spec.notBefore : now - 86400;
  X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, 0, &notBefore);
  std::time_t notAfter = spec.notAfter ? spec.notAfter : now + 30 * 86400;
  X509_time_adj_ex(X509_getm_notAfter(cert.get()), 0, 0, &notAfter);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1, -1, 0);
  // Issuer equal to subject marks the certificate as self-signed; `name` still belongs to the
  // certificate and must not be freed.
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  if (!spec.dnsNames.empty() || !spec.ipNames.empty()) {
    // The list owns the names pushed into it, and the extension gets its own encoded copy, so
    // everything is released at the end of this block.
    NamesPtr names(GENERAL_NAMES_new());
    for (const auto& n : spec.dnsNames)
      sk_GENERAL_NAME_push(names.get(), dnsName(n));
    for (const auto& n : spec.ipNames)
      sk_GENERAL_NAME_push(names.get(), ipName(n));
    check(X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, names.get(), 0, 0) == 1, "san");
  }
  // Ed25519 signs without a separate digest.
  const EVP_MD* digest = EVP_PKEY_get_id(key.get()) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
  // Signing comes after every field is set, because the signature covers them all. Success returns
  // the signature's size, hence the test for more than zero.
  check(X509_sign(cert.get(), key.get(), digest) > 0, "sign");
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert.get()) == 1, "write cert");
  return textOf(bio.get());
}

// struct tm counts years from 1900 and months from zero, so March 2025 is stored as 125 and 2.
// timegm reads the fields as UTC whatever the local time zone is.
std::time_t utcTime(int year, int month, int day, int hour) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  return timegm(&tm);
}

std::string dateOf(std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace fake
