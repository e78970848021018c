// Sealed keys: the format, its refusals, and agreement with an independent
// implementation (tests/support/seal_peer.py). Every derivation costs real
// time and 32 MiB, so the cases below keep their number small.
#include "panel/sealing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/runner.h"

using namespace vantorel;

namespace {

// `seal` of `key`, which must succeed.
std::string sealed(const std::string& key) {
  auto [text, err] = seal(key);
  EXPECT_FALSE(err) << err.text();
  return text;
}

}  // namespace

namespace {

const char* kPassphrase = "correct horse";

// Made by seal_peer.py with the salt 00..0f and the nonce a0..ab: the key
// "dk_test-key-01234" (17 bytes, so the base64 ends in "==").
const std::string kPeerSealed =
    "enc:AAECAwQFBgcICQoLDA0OD6ChoqOkpaanqKmqq4GnPtcru4/QkEWmTB30yFXCUzbYZsgAy69nhy3xeMnOXg==";
const std::string kPeerKey = "dk_test-key-01234";

// Sets VANTOREL_PASSPHRASE for the life of the object ("" unsets it).
class Passphrase {
 public:
  explicit Passphrase(const std::string& value) {
    if (value.empty())
      unsetenv("VANTOREL_PASSPHRASE");
    else
      setenv("VANTOREL_PASSPHRASE", value.c_str(), 1);
  }
  ~Passphrase() { unsetenv("VANTOREL_PASSPHRASE"); }
};

std::string errorOf(const std::string& stored) {
  auto [plain, err] = unseal(stored);
  return err ? err.text() : "opened: " + plain;
}

// Run the independent implementation with `args`; its output without the
// final newline.
std::string peer(const std::vector<std::string>& args) {
  std::vector<std::string> all = {fake::sourceDir() + "/tests/support/seal_peer.py"};
  all.insert(all.end(), args.begin(), args.end());
  fake::RunResult r = fake::runProgram("/usr/bin/python3", all,
                                       {{"VANTOREL_PASSPHRASE", kPassphrase}, {"PATH", "/usr/bin:/bin"}},
                                       std::filesystem::temp_directory_path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  if (!r.out.empty() && r.out.back() == '\n')
    r.out.pop_back();
  return r.out;
}

TEST(Sealing, WithoutPassphraseKeysStayPlain) {
  Passphrase none("");
  EXPECT_EQ(sealed("dk_plain"), "dk_plain");
  EXPECT_EQ(sealed(""), "");
  EXPECT_EQ(errorOf("dk_plain"), "opened: dk_plain");
  EXPECT_EQ(errorOf(""), "opened: ");
  EXPECT_EQ(errorOf(kPeerSealed), "config is encrypted; set VANTOREL_PASSPHRASE");
}

TEST(Sealing, SealsFreshlyAndOpensAgain) {
  Passphrase pass(kPassphrase);
  std::string first = sealed("dk_live-key");
  std::string second = sealed("dk_live-key");
  ASSERT_EQ(first.rfind("enc:", 0), 0u);
  EXPECT_NE(first, second) << "salt and nonce must be new on every seal";
  EXPECT_EQ(first.size(), 4 + (11 + 44 + 2) / 3 * 4);
  EXPECT_EQ(errorOf(first), "opened: dk_live-key");
  EXPECT_EQ(sealed(first), first) << "a sealed text is stored as it is";
  EXPECT_EQ(sealed("enc:anything"), "enc:anything");

  std::string empty = sealed("");
  EXPECT_EQ(empty.size(), 4u + 60u) << "44 bytes of salt, nonce and tag";
  EXPECT_EQ(errorOf(empty), "opened: ");
}

TEST(Sealing, RefusesBrokenTexts) {
  Passphrase pass(kPassphrase);
  std::string body = kPeerSealed.substr(4);
  std::string changed = body;
  changed[40] = changed[40] == 'A' ? 'B' : 'A';  // still base64, different bytes
  const std::string bytes28 = "AAECAwQFBgcICQoLDA0OD6ChoqOkpaanqKmqqw==";  // salt and nonce alone
  struct Case {
    std::string what, stored, message;
  };
  const std::vector<Case> cases = {
      {"prefix alone", "enc:", "bad encrypted key"},
      {"padding missing", "enc:" + body.substr(0, body.size() - 2), "bad encrypted key"},
      {"one padding of two", "enc:" + body.substr(0, body.size() - 1), "bad encrypted key"},
      {"stray newline", "enc:" + body.substr(0, 40) + "\n" + body.substr(40), "bad encrypted key"},
      {"url-safe alphabet", "enc:" + body.substr(0, 40) + "-_" + body.substr(42), "bad encrypted key"},
      {"padding inside", "enc:AA==" + body, "bad encrypted key"},
      {"unused bits set", "enc:" + body.substr(0, body.size() - 3) + "h==", "bad encrypted key"},
      {"27 bytes", "enc:AAECAwQFBgcICQoLDA0OD6ChoqOkpaanqKmq", "bad encrypted key"},
      {"28 bytes, no tag", "enc:" + bytes28, "wrong passphrase"},
      {"changed character", "enc:" + changed, "wrong passphrase"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(errorOf(c.stored), c.message) << c.what;
}

TEST(Sealing, WrongPassphraseFails) {
  Passphrase pass("another passphrase");
  EXPECT_EQ(errorOf(kPeerSealed), "wrong passphrase");
}

TEST(Sealing, AgreesWithAnIndependentImplementation) {
  Passphrase pass(kPassphrase);
  EXPECT_EQ(errorOf(kPeerSealed), "opened: " + kPeerKey);

  // Both directions, live: what we seal the peer opens, and the reverse.
  const std::string key = "dk_<both>&ways/+=";
  EXPECT_EQ(peer({"open", sealed(key)}), key);
  EXPECT_EQ(errorOf(peer({"seal", key})), "opened: " + key);
  // The fixed vector comes out of the peer byte for byte.
  EXPECT_EQ(peer({"seal", kPeerKey, "000102030405060708090a0b0c0d0e0f", "a0a1a2a3a4a5a6a7a8a9aaab"}), kPeerSealed);
}

}  // namespace
