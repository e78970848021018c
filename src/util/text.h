#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#include <string_view>

namespace vantorel {

// The text forms that messages and cells use, shared by every command.

// `value` in its default text form (%v): texts unchanged, true/false, numbers
// in their shortest form (exponent form below 1e-4 and from 1e6 up, as 1e+06),
// null as "<nil>", lists as "[a b]", objects as "map[k:v]" in key order.
std::string textOf(const nlohmann::json& value);

// `number` in the shortest form that reads back to the same double, with an
// exponent of at least two digits when its decimal exponent is below -4 or
// 6 or more (%v of a number).
std::string numberText(double number);

// `number` in the shortest round-trip form in plain digits, never with an
// exponent: 1e21 gives a 1 and 21 zeros, 1e-7 gives 0.0000001.
std::string plainNumber(double number);

// `number` with exactly `decimals` digits after the point (%.1f, %.0f).
std::string fixed(double number, int decimals);

// `text` in double quotes with backslash escapes (%q): quotes, backslashes,
// control and non-printable characters escaped, printable non-ASCII kept,
// bytes that are not UTF-8 written as \x escapes.
std::string quote(std::string_view text);

// The number of characters (UTF-8 code points) in `text`; stray bytes count
// one each.
size_t charCount(std::string_view text);

// The pieces of `text` between its line ends, one more than it has line
// ends: "" gives {""}, "a\n" gives {"a", ""}.
std::vector<std::string> splitLines(std::string_view text);

// `text` without white space at both ends.
std::string trim(std::string_view text);

// `text` in lower case (ASCII letters only).
std::string lower(std::string_view text);

// `text` in upper case (ASCII letters only).
std::string upper(std::string_view text);

// `text` read as a signed decimal integer in the 64-bit range: an optional
// sign, then digits only. False when it is not such a number.
bool parseInt64(const std::string& text, int64_t& out);

// The instant `t` in UTC as the strftime `format` writes it (at most 63
// bytes): "%Y-%m-%d" gives 2026-12-15.
std::string formatUTC(int64_t t, const char* format);

// `text` safe to show on a terminal: control characters (C0 but tab and
// newline, DEL, C1, and stray bytes 0x80-0x9f) written as \x1b or \u009b,
// everything else unchanged. For text output of data from outside.
std::string visible(std::string_view text);

}  // namespace vantorel
