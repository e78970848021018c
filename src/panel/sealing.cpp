#include "panel/sealing.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "util/encoding.h"
#include "util/env.h"
#include "util/openssl.h"

namespace vantorel {

// A sealed key is "enc:" and the base64 of salt(16) | nonce(12) | AES-256-GCM
// ciphertext | tag(16); the AES key comes from the passphrase by scrypt.

namespace {

constexpr size_t kSaltSize = 16;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kKeySize = 32;
// scrypt needs 128 * r * N = 32 MiB; OpenSSL refuses more than 32 MiB by
// default (its count includes a little extra), so the cap is raised here.
constexpr uint64_t kMaxMemory = 64ull * 1024 * 1024;

using Bytes = std::string;  // raw bytes

std::string passphrase() {
  return envText("VANTOREL_PASSPHRASE");
}

// Wipes the derived key when it goes out of scope.
struct DerivedKey {
  std::array<unsigned char, kKeySize> bytes{};
  ~DerivedKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

bool derive(const std::string& pass, const Bytes& salt, const ScryptCost& cost, DerivedKey& key) {
  return EVP_PBE_scrypt(pass.data(), pass.size(), reinterpret_cast<const unsigned char*>(salt.data()), salt.size(),
                        cost.n, cost.r, cost.p, kMaxMemory, key.bytes.data(), key.bytes.size()) == 1;
}

CipherContextPtr newContext() {
  return CipherContextPtr(EVP_CIPHER_CTX_new());
}

const unsigned char* bytesOf(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

unsigned char* bytesOf(std::string& s) {
  return reinterpret_cast<unsigned char*>(s.data());
}

// `plain` encrypted under `key` and `nonce`, the tag appended; false when the
// cipher library fails.
bool encrypt(const DerivedKey& key, const Bytes& nonce, const std::string& plain, Bytes& out) {
  CipherContextPtr ctx = newContext();
  out.assign(plain.size() + kTagSize, '\0');
  int length = 0, final = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), bytesOf(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), bytesOf(out), &length, bytesOf(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), bytesOf(out) + length, &final) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          bytesOf(out) + plain.size()) != 1)
    return false;
  return true;
}

// The plain bytes of `sealedBytes` (ciphertext and tag); false when the tag
// does not authenticate them under `key` and `nonce`.
bool decrypt(const DerivedKey& key, const Bytes& nonce, const Bytes& sealedBytes, std::string& plain) {
  size_t textSize = sealedBytes.size() - kTagSize;
  Bytes tag = sealedBytes.substr(textSize);
  CipherContextPtr ctx = newContext();
  plain.assign(textSize, '\0');
  int length = 0, final = 0;
  bool opened = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
                EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), bytesOf(nonce)) == 1 &&
                EVP_DecryptUpdate(ctx.get(), bytesOf(plain), &length, bytesOf(sealedBytes),
                                  static_cast<int>(textSize)) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
                EVP_DecryptFinal_ex(ctx.get(), bytesOf(plain) + length, &final) == 1;
  if (!opened) {
    OPENSSL_cleanse(plain.data(), plain.size());
    plain.clear();
  }
  return opened;
}

// `count` secure random bytes; false when the system has none to give.
bool randomBytes(size_t count, Bytes& out) {
  out.assign(count, '\0');
  return RAND_bytes(bytesOf(out), static_cast<int>(count)) == 1;
}


int sextet(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

// Standard base64 with its closing "=" required. Refuses any other
// character, padding inside the text, and unused bits that are not zero, so
// each byte string has exactly one accepted text.
bool fromBase64(const std::string& text, Bytes& out) {
  out.clear();
  if (text.size() % 4 != 0)
    return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pad = 0;
    if (last)
      pad = text[i + 3] != '=' ? 0 : text[i + 2] == '=' ? 2 : 1;
    int v[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4 - pad; ++j)
      if ((v[j] = sextet(text[i + j])) < 0)
        return false;
    uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    if ((pad == 1 && (n & 0xff)) || (pad == 2 && (n & 0xffff)))
      return false;
    out += static_cast<char>(n >> 16);
    if (pad < 2)
      out += static_cast<char>((n >> 8) & 0xff);
    if (pad < 1)
      out += static_cast<char>(n & 0xff);
  }
  return true;
}

}  // namespace

Result<std::string> seal(const std::string& key) {
  return sealWith(key, passphrase(), kSealCost);
}

Result<std::string> unseal(const std::string& stored) {
  return unsealWith(stored, passphrase(), kSealCost);
}

Result<std::string> sealWith(const std::string& key, const std::string& pass, const ScryptCost& cost) {
  if (pass.empty() || isSealed(key))
    return {key, Err()};
  Bytes salt, nonce;
  if (!randomBytes(kSaltSize, salt))
    return {"", Err("cannot seal key: no secure random bytes")};
  DerivedKey derived;
  if (!derive(pass, salt, cost, derived))
    return {"", Err("cannot seal key: key derivation failed")};
  if (!randomBytes(kNonceSize, nonce))
    return {"", Err("cannot seal key: no secure random bytes")};
  Bytes ciphertext;
  if (!encrypt(derived, nonce, key, ciphertext))
    return {"", Err("cannot seal key: encryption failed")};
  return {kSealedPrefix + toBase64(salt + nonce + ciphertext), Err()};
}

Result<std::string> unsealWith(const std::string& stored, const std::string& pass, const ScryptCost& cost) {
  if (!isSealed(stored))
    return {stored, Err()};
  if (pass.empty())
    return {"", Err("config is encrypted; set VANTOREL_PASSPHRASE")};
  Bytes data;
  if (!fromBase64(stored.substr(4), data) || data.size() < kSaltSize + kNonceSize)
    return {"", Err("bad encrypted key")};
  // Fewer than 16 bytes after salt and nonce cannot hold a tag: such a text
  // fails authentication like any other altered one.
  if (data.size() < kSaltSize + kNonceSize + kTagSize)
    return {"", Err("wrong passphrase")};
  DerivedKey derived;
  if (!derive(pass, data.substr(0, kSaltSize), cost, derived))
    return {"", Err("cannot open key: key derivation failed")};
  std::string plain;
  if (!decrypt(derived, data.substr(kSaltSize, kNonceSize), data.substr(kSaltSize + kNonceSize), plain))
    return {"", Err("wrong passphrase")};
  return {plain, Err()};
}

}  // namespace vantorel
