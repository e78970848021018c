#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "util/err.h"

namespace vantorel {

// The scrypt parameters that turn a passphrase into the AES key. A sealed
// text does not record them: every stored key uses `kSealCost`.
struct ScryptCost {
  uint64_t n, r, p;
};
inline constexpr ScryptCost kSealCost{32768, 8, 1};

// What every sealed text begins with.
inline constexpr const char* kSealedPrefix = "enc:";

// Whether `text` is sealed: it begins with `kSealedPrefix`.
inline bool isSealed(const std::string& text) {
  return text.starts_with(kSealedPrefix);
}

// The stored form of `key`: sealed under VANTOREL_PASSPHRASE when it is set
// and `key` is not sealed already, otherwise `key` unchanged. Fails with
// "cannot seal key: cause" when the cipher library does.
Result<std::string> seal(const std::string& key);

// The plain key of a `stored` text: plain keys unchanged, sealed ones opened
// with VANTOREL_PASSPHRASE, or an error saying why they cannot be opened.
Result<std::string> unseal(const std::string& stored);

// `seal` and `unseal` with the passphrase `pass` and the key derivation
// `cost` given rather than taken from the environment and `kSealCost`, for
// callers that need a cheap derivation (the fuzz target of sealed keys).
// An empty `pass` leaves keys plain, as an unset VANTOREL_PASSPHRASE does.
Result<std::string> sealWith(const std::string& key, const std::string& pass, const ScryptCost& cost);
Result<std::string> unsealWith(const std::string& stored, const std::string& pass, const ScryptCost& cost);

}  // namespace vantorel
