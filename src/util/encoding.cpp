/*
 * Turns bytes into hex, percent-encoded or base64 text. Percent encoding works byte by byte and
 * uses the hex writer for its escapes, so a multi-byte UTF-8 character becomes several escapes;
 * form encoding only adds the plus sign for blanks.
 */
#include "util/encoding.h"

#include <cstdint>

namespace vantorel {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

}  // namespace

std::string toHex(std::string_view bytes, HexCase letters) {
  const char* const digits = letters == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

std::string percentEncode(std::string_view text, std::string_view alsoKept, bool blankAsPlus) {
  std::string out;
  for (unsigned char c : text) {
    // A zero byte is escaped as "%00" even when alsoKept holds one.
    if (unreserved(c) || (c != '\0' && alsoKept.find(static_cast<char>(c)) != std::string_view::npos)) {
      out += static_cast<char>(c);
    } else if (blankAsPlus && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += toHex(std::string_view(reinterpret_cast<const char*>(&c), 1), HexCase::Upper);
    }
  }
  return out;
}

std::string formEncode(std::string_view text) {
  return percentEncode(text, "", true);
}

std::string toBase64(std::string_view data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // The uint8_t casts keep bytes above 127 from sign-extending into their neighbours' bits.
    uint32_t n = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], kAlphabet[n & 63]};
  }
  size_t rest = data.size() - i;
  // One byte left fills two digits, the second padded with zero bits: "M" (77) gives indexes 19
  // and 16, so "TQ==".
  if (rest == 1) {
    uint32_t n = uint8_t(data[i]) << 16;
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (rest == 2) {
    uint32_t n = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8);
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

}  // namespace vantorel
