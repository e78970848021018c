// Sealed keys: the stored form of an API key from the registry file, opened
// as the registry opens it. The real key derivation costs 0.1 s a try, so
// the target derives cheaply; the text it opens has the same form either way.
// Each input is also sealed and opened again.

#include <cstdlib>

#include "panel/sealing.h"
#include "fuzz_input.h"

using namespace vantorel;

namespace {

constexpr ScryptCost kCheap{2, 1, 1};
// The passphrase of the sealed seeds in corpus/sealed_key.
const std::string kPassphrase = "fuzz passphrase";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  unsetenv("VANTOREL_PASSPHRASE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string stored = fuzz::text(data, size);
  const bool sealedForm = stored.rfind("enc:", 0) == 0;

  // Without a passphrase: plain keys pass, sealed ones cannot be opened.
  auto [plain, closed] = unseal(stored);
  if (sealedForm)
    fuzz::check(closed && plain.empty(), "a sealed key needs the passphrase");
  else
    fuzz::check(!closed && plain == stored, "a plain key is its own plain form");

  auto [opened, err] = unsealWith(stored, kPassphrase, kCheap);
  if (err)
    fuzz::check(opened.empty(), "a key that cannot be opened gives no text");
  else if (!sealedForm)
    fuzz::check(opened == stored, "a plain key is its own plain form");

  // Sealing `stored` and opening it again gives it back.
  const std::string resealed = sealWith(stored, kPassphrase, kCheap).value;
  fuzz::check(sealedForm ? resealed == stored : resealed.rfind("enc:", 0) == 0, "sealing keeps sealed keys as they are");
  auto [back, failed] = unsealWith(resealed, kPassphrase, kCheap);
  if (!sealedForm)
    fuzz::check(!failed && back == stored, "a sealed key opens to the key sealed");
  return 0;
}
