/*
 * Decodes one UTF-8 sequence by taking length and top bits from the lead byte, then six bits from
 * each byte that follows.
 */
#include "util/utf8.h"

namespace vantorel {

size_t decodeRune(std::string_view text, size_t i, char32_t& rune) {
  // The index is not checked here, so `i` must be below text.size().
  unsigned char c = text[i];
  if (c < 0x80) {
    rune = c;
    return 1;
  }
  size_t len;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, rune = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, rune = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, rune = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size())
    return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = text[i + k];
    if ((cc & 0xC0) != 0x80)
      return 0;
    rune = (rune << 6) | (cc & 0x3F);
  }
  // `min` catches overlong forms: C0 80 has the right bit patterns but decodes to 0, below 0x80.
  // `rune` has been overwritten by then, so callers must go by the returned length.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF))
    return 0;
  return len;
}

}  // namespace vantorel
