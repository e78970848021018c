#pragma once

#include <cstddef>
#include <string_view>

namespace vantorel {

// Decode the UTF-8 sequence at byte `i` of `text`: its length, with the code
// point in `rune`; 0 when the bytes there are not valid UTF-8 (a stray or
// cut byte, an overlong form, a surrogate, or past U+10FFFF).
size_t decodeRune(std::string_view text, size_t i, char32_t& rune);

}  // namespace vantorel
