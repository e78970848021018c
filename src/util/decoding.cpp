#include "util/decoding.h"

namespace vantorel {

using nlohmann::json;

namespace {

// Whether the arrays and objects of `text` nest deeper than kMaxNesting.
// Brackets inside strings do not count; malformed text is left to the
// reader, which reports it better.
bool tooDeep(const std::string& text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting)
        return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

Err decodeAnswer(const std::string& text, json* out) {
  if (tooDeep(text))
    return Err("answer nested deeper than " + std::to_string(kMaxNesting) + " levels");
  try {
    *out = json::parse(text);
  } catch (const json::exception& e) {  // 1e500 is an out_of_range, not a parse_error
    return Err(readerText(e));
  }
  return Err();
}

std::string readerText(const nlohmann::json::exception& e) {
  std::string text = e.what();
  if (!text.empty() && text[0] == '[') {
    size_t end = text.find("] ");
    if (end != std::string::npos)
      text = text.substr(end + 2);
  }
  return text;
}

}  // namespace vantorel
