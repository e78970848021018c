#include "util/yaml_reader.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <regex>

#include "util/decoding.h"

namespace vantorel {

using nlohmann::json;

namespace {

constexpr const char* kStringTag = "tag:yaml.org,2002:str";

// A failure at `mark`, with its line counted from 1.
Err at(const YAML::Mark& mark, const std::string& cause) {
  return Err("line " + std::to_string(mark.line + 1) + ": " + cause);
}

// The decimal whole number `text` that YAML allows and JSON spells
// otherwise ("+5", "007").
json wholeNumber(std::string text) {
  const bool negative = text[0] == '-';
  if (text[0] == '-' || text[0] == '+')
    text.erase(0, 1);
  text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
  return json::parse((negative ? "-" : "") + text);
}

// The value of plain scalar `text` by the core schema; discarded for a
// number JSON cannot hold.
json plainValue(const std::string& text) {
  static const std::regex nulls("null|Null|NULL|~|");
  static const std::regex trues("true|True|TRUE");
  static const std::regex falses("false|False|FALSE");
  static const std::regex jsonNumber(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?)");
  static const std::regex decimal(R"([-+]?[0-9]+)");
  static const std::regex fraction(R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?)");
  static const std::regex hex("0x[0-9a-fA-F]+");
  static const std::regex octal("0o[0-7]+");
  static const std::regex special(R"([-+]?\.(inf|Inf|INF)|\.(nan|NaN|NAN))");
  if (std::regex_match(text, nulls))
    return json();
  if (std::regex_match(text, trues))
    return json(true);
  if (std::regex_match(text, falses))
    return json(false);
  try {
    // Numbers JSON spells itself are read as the JSON form of a document
    // reads them; YAML's other spellings by their base.
    if (std::regex_match(text, jsonNumber))
      return json::parse(text);
    if (std::regex_match(text, hex))
      return json(std::stoull(text.substr(2), nullptr, 16));
    if (std::regex_match(text, octal))
      return json(std::stoull(text.substr(2), nullptr, 8));
    if (std::regex_match(text, decimal))
      return wholeNumber(text);
    if (std::regex_match(text, fraction))
      return json(std::stod(text));
  } catch (const std::exception&) {
    return json(json::value_t::discarded);  // out of range
  }
  if (std::regex_match(text, special))
    return json(json::value_t::discarded);
  return json(text);
}

Result<json> convert(const YAML::Node& node, int depth);

Result<json> scalarValue(const YAML::Node& node) {
  const std::string& tag = node.Tag();
  const std::string text = node.IsScalar() ? node.Scalar() : "";
  if (tag == "!" || tag == kStringTag)
    return {json(text), Err()};
  if (tag == "?" || tag.empty()) {
    json value = node.IsNull() ? json() : plainValue(text);
    if (value.is_discarded())
      return {json(), at(node.Mark(), "a number JSON cannot hold")};  // not quoted: it may be a secret
    return {value, Err()};
  }
  if (tag[0] == '!' && text.empty() && tag.find('!', 1) == std::string::npos)
    return {json(tag), Err()};
  return {json(), at(node.Mark(), "unknown tag " + tag)};
}

Result<json> mapValue(const YAML::Node& node, int depth) {
  json out = json::object();
  for (const auto& entry : node) {
    // The iterator hands out a temporary pair: its nodes are copied, which
    // shares what they point at.
    const YAML::Node key = entry.first;
    if (!key.IsScalar() || (key.Tag() != "?" && key.Tag() != "!" && key.Tag() != kStringTag))
      return {json(), at(key.Mark(), "a key must be a text")};
    if (out.contains(key.Scalar()))
      return {json(), at(key.Mark(), "key " + key.Scalar() + " given twice")};
    auto [value, err] = convert(entry.second, depth + 1);
    if (err)
      return {json(), err};
    out[key.Scalar()] = std::move(value);
  }
  return {out, Err()};
}

Result<json> convert(const YAML::Node& node, int depth) {
  if (depth > kMaxNesting)
    return {json(), at(node.Mark(), "nested deeper than " + std::to_string(kMaxNesting) + " levels")};
  if (node.IsMap())
    return mapValue(node, depth);
  if (!node.IsSequence())
    return scalarValue(node);
  json out = json::array();
  for (const YAML::Node& item : node) {
    auto [value, err] = convert(item, depth + 1);
    if (err)
      return {json(), err};
    out.push_back(std::move(value));
  }
  return {out, Err()};
}

}  // namespace

Result<json> readYAML(const std::string& text) {
  std::vector<YAML::Node> documents;
  try {
    documents = YAML::LoadAll(text);
  } catch (const YAML::Exception& e) {
    return {json(), at(e.mark, e.msg)};
  }
  if (documents.empty())
    return {json(), Err()};
  if (documents.size() > 1)
    return {json(), at(documents[1].Mark(), "more than one document")};
  return convert(documents[0], 0);
}

}  // namespace vantorel
