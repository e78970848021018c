/*
 * Formats numbers, JSON values and raw text for display, and splits, trims, parses and changes the
 * case of strings. Number texts start from the shortest scientific form that reads back as the
 * same double, and plainNumber then places the decimal point by hand. quote, visible and charCount
 * walk UTF-8 with decodeRune, where length 0 means that the bytes do not decode and the walk moves
 * on by one byte. Trimming, case changes and digit checks look at ASCII alone, whatever the
 * locale.
 */
#include "util/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "util/utf8.h"

namespace vantorel {

using nlohmann::json;

namespace {

// Characters that are shown as escapes rather than as themselves: controls,
// format characters and separators other than the plain blank.
bool isPrintable(char32_t r) {
  if (r < 0x20 || r == 0x7F || (r >= 0x80 && r <= 0x9F))
    return false;
  if (r == 0xAD || r == 0xA0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
      (r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB))
    return false;
  if (r >= 0xE000 && r <= 0xF8FF)  // private use
    return false;
  // The mask ignores the lowest bit and the plane number, so the last two code points of each
  // plane match, from U+FFFE and U+FFFF up to U+10FFFE and U+10FFFF.
  if ((r & 0xFFFE) == 0xFFFE)  // non-characters
    return false;
  return true;
}

std::string shortest(double number, std::chars_format format) {
  char buf[400];
  auto result = std::to_chars(buf, buf + sizeof buf, number, format);
  return std::string(buf, result.ptr);
}

}  // namespace

std::string numberText(double number) {
  if (std::isnan(number))
    return "NaN";
  if (std::isinf(number))
    return number > 0 ? "+Inf" : "-Inf";
  std::string sci = shortest(number, std::chars_format::scientific);
  int exponent = std::stoi(sci.substr(sci.find('e') + 1));
  // 123456 has exponent 5 and is written plainly; 1234567 has exponent 6 and becomes 1.234567e+06,
  // and 0.00001 becomes 1e-05.
  if (exponent < -4 || exponent >= 6)
    return sci;
  return plainNumber(number);
}

std::string plainNumber(double number) {
  // numberText returns for these values before it would call plainNumber, so the two functions
  // cannot call each other endlessly.
  if (std::isnan(number) || std::isinf(number))
    return numberText(number);
  // The shortest digits that read back, placed in plain decimal: a fixed
  // conversion would print every exact digit of a large double
  // (12345678901234567168 instead of 12345678901234567000).
  std::string sci = shortest(number, std::chars_format::scientific);
  size_t e = sci.find('e');
  int exponent = std::stoi(sci.substr(e + 1));
  std::string sign = sci[0] == '-' ? "-" : "";
  std::string digits;
  for (size_t i = sign.size(); i < e; ++i)
    if (sci[i] != '.')
      digits += sci[i];
  // 1234.5 is 1.2345e+03: digits 12345 with point 4 give 1234.5. 1.5e+06 has digits 15 and point
  // 7, so five zeros follow them. 1.2e-04 has point -3, so three zeros go between "0." and 12.
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0)
    return sign + "0." + std::string(-point, '0') + digits;
  if (static_cast<size_t>(point) >= digits.size())
    return sign + digits + std::string(point - digits.size(), '0');
  return sign + digits.substr(0, point) + "." + digits.substr(point);
}

std::string fixed(double number, int decimals) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, number);
  return buf;
}

// Calls itself for nested values and leaves texts unquoted: {"a":[1,null]} becomes map[a:[1
// <nil>]].
std::string textOf(const nlohmann::json& value) {
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      return "<nil>";
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return numberText(value.get<double>());
    case json::value_t::array: {
      std::string out = "[";
      for (size_t i = 0; i < value.size(); ++i)
        out += (i ? " " : "") + textOf(value[i]);
      return out + "]";
    }
    case json::value_t::object: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        out += (first ? "" : " ") + key + ":" + textOf(member);
        first = false;
      }
      return out + "]";
    }
    case json::value_t::binary:
      break;
  }
  return "";
}

namespace {

// `value` in `format` (one printf conversion of an unsigned number).
std::string escaped(const char* format, char32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, static_cast<unsigned>(value));
  return buf;
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    char32_t r;
    size_t len = decodeRune(text, i, r);
    if (len == 0) {
      out += escaped("\\x%02x", static_cast<unsigned char>(text[i]));
      i += 1;
      continue;
    }
    // The quote, the backslash and the controls that have a letter of their own.
    static const std::string_view named = "\"\\\a\b\f\n\r\t\v", letters = "\"\\abfnrtv";
    // The position in one string picks the letter in the other, so both must keep the same order.
    // The test for r below 0x80 has to come before the cast: U+0122 cut to one byte would be 0x22
    // and pass for a quote.
    const size_t k = r < 0x80 && r != 0 ? named.find(static_cast<char>(r)) : std::string_view::npos;
    if (k != std::string_view::npos)
      out += std::string("\\") + letters[k];
    else if (isPrintable(r))
      out.append(text.substr(i, len));
    else if (r < 0x80)
      out += escaped("\\x%02x", r);
    else
      out += escaped(r < 0x10000 ? "\\u%04x" : "\\U%08x", r);
    i += len;
  }
  return out + "\"";
}

std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t r;
    size_t len = decodeRune(text, i, r);
    if (len == 0) {
      // A stray byte in 0x80-0x9f is an 8-bit control to terminals that do
      // not read UTF-8.
      unsigned char b = text[i];
      if (b <= 0x9f)
        out += escaped("\\x%02x", b);
      else
        out += static_cast<char>(b);
      i += 1;
      continue;
    }
    // Tab and line feed stay as they are, while a carriage return becomes \x0d and an escape
    // character \x1b.
    bool control = (r < 0x20 && r != '\t' && r != '\n') || r == 0x7f;
    if (control)
      out += escaped("\\x%02x", r);
    else if (r >= 0x80 && r <= 0x9f)
      out += escaped("\\u%04x", r);
    else
      out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

size_t charCount(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    char32_t r;
    size_t len = decodeRune(text, i, r);
    // A byte that does not decode counts as one character; advancing by 0 would never end the
    // loop.
    i += len ? len : 1;
  }
  return count;
}

// The result has one line more than the text has line feeds: "a\nb\n" gives "a", "b" and "", and
// an empty text gives one empty line.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos)
      return lines;
    start = end + 1;
  }
}

std::string trim(std::string_view text) {
  const char* blanks = " \t\n\r\v\f";
  size_t start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos)
    return "";
  size_t end = text.find_last_not_of(blanks);
  return std::string(text.substr(start, end - start + 1));
}

namespace {

// `text` with every ASCII letter from `first` to `first` + 25 moved by `shift`.
std::string shiftLetters(std::string_view text, char first, int shift) {
  std::string out(text);
  // The bytes of multi-byte UTF-8 characters lie outside the range and pass unchanged.
  for (char& c : out)
    if (c >= first && c <= first + 25)
      c = static_cast<char>(c + shift);
  return out;
}

}  // namespace

std::string lower(std::string_view text) {
  return shiftLetters(text, 'A', 'a' - 'A');
}

std::string upper(std::string_view text) {
  return shiftLetters(text, 'a', 'A' - 'a');
}

bool parseInt64(const std::string& text, int64_t& out) {
  size_t start = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    start = 1;
  }
  if (start == text.size())
    return false;
  // This also refuses a second sign: "+-5" would otherwise reach from_chars as "-5" and be
  // accepted.
  for (size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9')
      return false;
  // from_chars takes a leading minus but not a plus; parse the sign apart.
  std::string digits = (negative ? "-" : "") + text.substr(start);
  // Keeping the minus with the digits lets -9223372036854775808 through, whose digits alone would
  // overflow. A number out of range gives false and leaves out unchanged.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

std::string formatUTC(int64_t t, const char* format) {
  std::time_t when = static_cast<std::time_t>(t);
  std::tm utc{};
  gmtime_r(&when, &utc);
  char out[64];
  // strftime returns 0 when the text does not fit in the buffer, whose content is then
  // unspecified, so an empty string is returned instead.
  return std::strftime(out, sizeof out, format, &utc) ? out : "";
}

}  // namespace vantorel
