/*
 * Reads loosely typed JSON values without failing on a wrong type: the result is then an empty
 * list, 0, null or some text form. num and readsAsNumber share numberIn, so they agree on what
 * counts as a number. member gives null for a missing name and accepts null as its object, so
 * lookups can be chained.
 */
#include "util/readers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "util/json_writer.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

std::string str(const json& value) {
  if (value.is_null())
    return "";
  // Handled before textOf, which would turn 1234567 into 1.234567e+06.
  if (value.is_number())
    return plainNumber(value.get<double>());
  if (value.is_string())
    return value.get<std::string>();
  return textOf(value);
}

namespace {

// The number that `value` holds: a JSON number, or a text holding a plain
// decimal number optionally followed by "%". False for anything else.
bool numberIn(const json& value, double* number) {
  if (value.is_number()) {
    *number = value.get<double>();
    return true;
  }
  if (!value.is_string())
    return false;
  std::string text = trim(value.get<std::string>());
  if (!text.empty() && text.back() == '%')
    text.pop_back();
  if (text.empty())
    return false;
  // Only plain decimal forms count: no blanks, hex or words like "inf".
  for (char c : text)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return false;
  char* end = nullptr;
  *number = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so the whole text must be consumed: "12.5%"
  // has lost its "%" by now and gives 12.5, while "1e" and "1-2" stop early and are refused.
  return end == text.c_str() + text.size();
}

}  // namespace

double num(const json& value) {
  double number = 0;
  return numberIn(value, &number) ? number : 0;
}

bool readsAsNumber(const json& value) {
  double number = 0;
  return numberIn(value, &number);
}

std::string compact(const json& value) {
  if (value.is_string())
    return value.get<std::string>();
  return writeJSON(value);
}

std::vector<json> list(const json& value) {
  std::vector<json> out;
  if (!value.is_array())
    return out;
  for (const auto& element : value)
    if (element.is_object())
      out.push_back(element);
  return out;
}

const json& member(const json& object, const std::string& key) {
  // Static, so the reference returned for a missing member stays valid after the call.
  static const json absent;
  if (!object.is_object())
    return absent;
  auto it = object.find(key);
  return it == object.end() ? absent : *it;
}

void newestFirst(std::vector<json>& objects, const std::string& key) {
  // Keys are compared as text, so "9" comes before "10".
  std::stable_sort(objects.begin(), objects.end(),
                   [&](const json& a, const json& b) { return str(member(a, key)) > str(member(b, key)); });
}

}  // namespace vantorel
