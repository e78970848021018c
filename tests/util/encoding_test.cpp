/*
 * Checks that `toHex` writes two digits for each byte, zero and high bytes included, in the letter
 * case asked for, and that `percentEncode` writes upper case.
 */
#include "util/encoding.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace {

TEST(Encoding, HexOfBytes) {
  struct Case {
    std::string bytes;
    HexCase letters;
    std::string hex;
  };
  // The length 3 is passed because the literal begins with a zero byte, which would otherwise end
  // the string at once.
  const std::vector<Case> cases = {
      {"", HexCase::Lower, ""},
      {std::string("\0\x01\x7f", 3), HexCase::Lower, "00017f"},
      {"\x80\xab\xff", HexCase::Lower, "80abff"},
      {"\x80\xab\xff", HexCase::Upper, "80ABFF"},
      {"Az", HexCase::Upper, "417A"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(toHex(c.bytes, c.letters), c.hex) << c.hex;
  // The encoders built on it keep their own case.
  EXPECT_EQ(percentEncode("a b/\xff"), "a%20b%2F%FF");
}

}  // namespace
