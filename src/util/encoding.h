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

// `bytes` in standard base64, padded with "=" to a multiple of four.
std::string toBase64(std::string_view bytes);

}  // namespace vantorel
