#pragma once

#include <string>
#include <string_view>

namespace vantorel {

// `text` percent-encoded: letters, digits, "-_.~" and the characters of
// `alsoKept` stay, every other byte becomes "%XX" (upper-case hex). With
// `blankAsPlus` a blank becomes "+", as HTML forms write it.
std::string percentEncode(std::string_view text, std::string_view alsoKept = "", bool blankAsPlus = false);

// `text` form-encoded: `percentEncode` with blanks as "+".
std::string formEncode(std::string_view text);

// Whether hex digits above 9 are written "a"-"f" or "A"-"F".
enum class HexCase { Lower, Upper };

// `bytes` in hex, two digits a byte, most significant first.
std::string toHex(std::string_view bytes, HexCase letters = HexCase::Lower);

// `bytes` in standard base64, padded with "=" to a multiple of four.
std::string toBase64(std::string_view bytes);

}  // namespace vantorel
