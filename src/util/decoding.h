#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "util/err.h"

namespace vantorel {

// How deep an answer from outside may nest arrays and objects. Real answers
// stay within a dozen levels; the bound keeps every recursive walk over a
// decoded value (text forms, the JSON writer) far from the stack's end.
constexpr int kMaxNesting = 256;

// Decode `text`, an answer from outside, into `out`. Fails with the JSON
// reader's text for malformed input, and with "answer nested deeper than
// 256 levels" before decoding anything nested deeper than kMaxNesting.
Err decodeAnswer(const std::string& text, nlohmann::json* out);

// The text of a JSON reader error, as users see it: without the reader's
// "[json.exception.parse_error.101] " tag.
std::string readerText(const nlohmann::json::exception& e);

}  // namespace vantorel
