#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vantorel {

enum class Layout { Compact, Indented };

// `value` encoded as the tool writes JSON everywhere: members in ascending
// byte order of their names, "<", ">" and "&" escaped as \u0026-style
// escapes, numbers in the shortest round-trip form (exponent only below 1e-6
// and from 1e21), and with `Layout::Indented` two blanks per level.
std::string writeJSON(const nlohmann::json& value, Layout layout = Layout::Compact);

// `text` as a quoted JSON string with the escaping of `writeJSON`.
std::string jsonString(const std::string& text);

// `number` as `writeJSON` writes it.
std::string jsonNumber(double number);

}  // namespace vantorel
