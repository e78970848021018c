#include "util/yaml_writer.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "util/json_writer.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// Whether YAML would read the plain scalar `text` as something other than
// that text (a number, a truth value, null, an empty value).
bool readsAsNonText(const std::string& text) {
  static const std::regex number(R"([-+]?(\.?[0-9][0-9_]*(\.[0-9_]*)?([eE][-+]?[0-9]+)?|0x[0-9a-fA-F_]+|0o?[0-7_]+|\.inf|\.nan))",
                                 std::regex::icase);
  static const char* const words[] = {"", "~", "null", "true", "false", "yes", "no", "on", "off", "y", "n"};
  const std::string folded = lower(text);
  for (const char* word : words)
    if (folded == word)
      return true;
  if (text != trim(text))
    return true;
  return std::regex_match(text, number);
}

// Whether `text` can be a literal block with the default (clip) chomping:
// several lines, exactly one line feed at the end, no carriage return or
// other control character but the tab, and a first line that does not
// start with a blank (which would need an indentation indicator).
bool literalBlock(const std::string& text) {
  if (text.size() < 2 || text.back() != '\n' || text[text.size() - 2] == '\n')
    return false;
  if (text.find('\n') == text.size() - 1)
    return false;
  if (text[0] == ' ' || text[0] == '\t' || text[0] == '\n')
    return false;
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\n' && c != '\t') || u == 0x7f;
  });
}

void emitText(YAML::Emitter& out, const std::string& text) {
  // The emitter ends a block with a line feed of its own, which the
  // default chomping reads back as the text's last.
  if (literalBlock(text))
    out << YAML::Literal << text.substr(0, text.size() - 1);
  else if (text.find('\n') != std::string::npos || readsAsNonText(text))
    out << YAML::DoubleQuoted << text;
  else
    out << text;  // the emitter quotes what a plain scalar cannot hold
}

void emit(YAML::Emitter& out, const json& value) {
  switch (value.type()) {
    case json::value_t::object:
      if (value.empty()) {
        out << YAML::Flow << YAML::BeginMap << YAML::EndMap;
        return;
      }
      out << YAML::BeginMap;
      for (const auto& [key, member] : value.items()) {
        out << YAML::Key;
        emitText(out, key);
        out << YAML::Value;
        emit(out, member);
      }
      out << YAML::EndMap;
      return;
    case json::value_t::array:
      if (value.empty()) {
        out << YAML::Flow << YAML::BeginSeq << YAML::EndSeq;
        return;
      }
      out << YAML::BeginSeq;
      for (const json& item : value)
        emit(out, item);
      out << YAML::EndSeq;
      return;
    case json::value_t::string:
      emitText(out, value.get<std::string>());
      return;
    case json::value_t::boolean:
      out << (value.get<bool>() ? "true" : "false");
      return;
    case json::value_t::null:
    case json::value_t::discarded:
      out << YAML::Null;
      return;
    default:
      out << writeJSON(value);  // numbers as the JSON writer spells them
      return;
  }
}

}  // namespace

std::string writeYAML(const json& value) {
  YAML::Emitter out;
  out.SetIndent(2);
  out.SetSeqFormat(YAML::Block);
  out.SetMapFormat(YAML::Block);
  emit(out, value);
  std::string text = out.c_str();
  if (text.empty() || text.back() != '\n')
    text += '\n';
  return text;
}

}  // namespace vantorel
