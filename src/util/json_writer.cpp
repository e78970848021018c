/*
 * Turns a JSON tree into text by recursion: writeJSON starts writeValue at depth 0, arrays and
 * objects go through writeContainer, and that leads back to writeValue one level deeper for each
 * element. The whole tree is appended to one string that is passed along by reference. Scalars go
 * through jsonNumber and jsonString, which callers can also use alone and get the same text.
 */
#include "util/json_writer.h"

#include <charconv>
#include <cmath>

#include "util/encoding.h"
#include "util/text.h"
#include "util/utf8.h"

namespace vantorel {

using nlohmann::json;

namespace {

void writeValue(std::string& out, const json& value, Layout layout, int depth);

// The compact layout adds nothing here, which lets writeContainer follow one path for both
// layouts. At depth 2 the indented layout gives a line break and four blanks.
void newline(std::string& out, Layout layout, int depth) {
  if (layout == Layout::Indented) {
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
  }
}

// An array or object: `open`, each element written by `writeElement` on a
// line of its own when indented, then `close`; "[]" or "{}" when empty.
template <typename Elements, typename WriteElement>
void writeContainer(std::string& out, const Elements& elements, bool empty, const char* open, const char* close,
                    Layout layout, int depth, WriteElement writeElement) {
  // Returning early keeps an empty container on one line, without the line break that otherwise
  // precedes the closing bracket.
  if (empty) {
    out += std::string(open) + close;
    return;
  }
  out += open;
  bool first = true;
  for (const auto& element : elements) {
    if (!first)
      out += ',';
    first = false;
    newline(out, layout, depth + 1);
    writeElement(element);
  }
  newline(out, layout, depth);
  out += close;
}

void writeArray(std::string& out, const json& value, Layout layout, int depth) {
  writeContainer(out, value, value.empty(), "[", "]", layout, depth,
                 [&](const json& element) { writeValue(out, element, layout, depth + 1); });
}

void writeObject(std::string& out, const json& value, Layout layout, int depth) {
  // nlohmann's object is a std::map, so members come in byte order.
  writeContainer(out, value.items(), value.empty(), "{", "}", layout, depth, [&](const auto& member) {
    out += jsonString(member.key());
    out += layout == Layout::Indented ? ": " : ":";
    writeValue(out, member.value(), layout, depth + 1);
  });
}

void writeValue(std::string& out, const json& value, Layout layout, int depth) {
  switch (value.type()) {
    // JSON has no form for binary or discarded values, so null stands in for them and the output
    // still parses.
    case json::value_t::null:
    case json::value_t::discarded:
    case json::value_t::binary:
      out += "null";
      break;
    case json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      // Integers are read as double too, so 5 and 5.0 are both written as 5.
      out += jsonNumber(value.get<double>());
      break;
    case json::value_t::string:
      out += jsonString(value.get_ref<const std::string&>());
      break;
    case json::value_t::array:
      writeArray(out, value, layout, depth);
      break;
    case json::value_t::object:
      writeObject(out, value, layout, depth);
      break;
  }
}

}  // namespace

std::string jsonNumber(double number) {
  if (!std::isfinite(number))
    return "null";
  double magnitude = std::fabs(number);
  char buf[400];
  // Zero is also below 1e-6, so it is excluded by name and written as a plain 0.
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    auto result = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::scientific);
    std::string text(buf, result.ptr);
    // Exponents are written with as few digits as they need: 1e-7, not 1e-07.
    size_t n = text.size();
    // In 1e-07 the length is 5, so positions 1 to 3 hold "e", "-" and "0", and erasing position 3
    // leaves 1e-7. 1e-10 has a "1" there and stays whole.
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0')
      text.erase(n - 2, 1);
    return text;
  }
  return plainNumber(number);
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    if (c >= 0x80) {
      char32_t rune;
      size_t len = decodeRune(text, i, rune);
      // Only one byte is skipped, so decoding resumes at the very next one and each byte that does
      // not decode gets its own replacement character.
      if (len == 0) {
        out += "\\ufffd";
        i += 1;
        continue;
      }
      std::string_view seq(text.data() + i, len);
      // These are the UTF-8 bytes of U+2028 and U+2029, which JSON allows unescaped but older
      // JavaScript takes as line ends inside a string literal.
      if (seq == "\xE2\x80\xA8")
        out += "\\u2028";
      else if (seq == "\xE2\x80\xA9")
        out += "\\u2029";
      else
        out.append(seq);
      i += len;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<':
      case '>':
      case '&':
        out += "\\u00" + toHex(text.substr(i, 1));
        break;
      default:
        if (c < 0x20) {
          out += "\\u00" + toHex(text.substr(i, 1));
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out + "\"";
}

std::string writeJSON(const json& value, Layout layout) {
  std::string out;
  writeValue(out, value, layout, 0);
  return out;
}

}  // namespace vantorel
