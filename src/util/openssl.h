#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <string_view>

namespace vantorel {

// Owning pointers to OpenSSL objects, each freed with the function that
// OpenSSL names for it.
template <auto Free>
struct OpenSSLFree {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};

using X509Ptr = std::unique_ptr<X509, OpenSSLFree<X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSSLFree<EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSSLFree<BIO_free>>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, OpenSSLFree<GENERAL_NAMES_free>>;
using SSLContextPtr = std::unique_ptr<SSL_CTX, OpenSSLFree<SSL_CTX_free>>;
using SSLPtr = std::unique_ptr<SSL, OpenSSLFree<SSL_free>>;
using CipherContextPtr = std::unique_ptr<EVP_CIPHER_CTX, OpenSSLFree<EVP_CIPHER_CTX_free>>;

// The digest of `bytes` by `md` (EVP_sha256(), EVP_md5()), as raw bytes.
inline std::string digestOf(const EVP_MD* md, std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace vantorel
