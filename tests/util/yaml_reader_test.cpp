// The YAML reader: scalars by the core schema, so that what the writer
// wrote reads back as the value it was made from, and errors with the line.
#include "util/yaml_reader.h"

#include <gtest/gtest.h>

#include "util/yaml_writer.h"

using namespace vantorel;
using json = nlohmann::json;

namespace {

// Quotes or a !!str tag make a text of what looks typed, and the bare tag !secret is kept as its
// own text. yes is a truth value only in YAML 1.1, so it stays a text here, and 007 is decimal
// because octal needs 0o.
TEST(YAMLReader, ScalarsByTheCoreSchema) {
  struct Case {
    std::string yaml;  // the value of member "k"
    json value;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\"123\"", "123"},
      {"'true'", "true"},
      {"\"!secret\"", "!secret"},
      {"!secret", "!secret"},
      {"!!str 42", "42"},
      {"yes", "yes"},
      {"0 3 * * *", "0 3 * * *"},
      {"42", 42},
      {"-7", -7},
      {"+5", 5},
      {"007", 7},
      {"10000000000", 10000000000},
      {"18446744073709551615", 18446744073709551615ull},
      {"0.5", 0.5},
      {"1e3", 1000.0},
      {".5", 0.5},
      {"0x1F", 31},
      {"0o17", 15},
      {"true", true},
      {"False", false},
      {"~", nullptr},
      {"null", nullptr},
      {"", nullptr},
      {"[]", json::array()},
      {"{}", json::object()},
      {"[1, \"2\", x]", json::array({1, "2", "x"})},
      {"|\n  one\n  two\n", "one\ntwo\n"},
      {"|-\n  one\n", "one"},
      {"\"tab\\there\"", "tab\there"},
  };
  for (const Case& c : cases) {
    // The scalar follows its key on the same line, so block texts in the table bring their own
    // newline and indent, and the empty row leaves k without a value, which is null.
    auto [value, err] = readYAML("k: " + c.yaml + "\n");
    EXPECT_FALSE(err) << c.yaml << ": " << err.text();
    // json compares numbers by value, so this does not tell 1000.0 from an integer 1000.
    EXPECT_EQ(value, json({{"k", c.value}})) << c.yaml;
  }
}

TEST(YAMLReader, ReadsBackWhatTheWriterWrote) {
  const json value = {{"texts", {"true", "No", "123", "-1.5e3", "0x1F", ".inf", "", " padded", "a: b", "# note",
                                 "one\ntwo\n", "one\ntwo", "  indented\nnext\n", "cr\r\nlf\n", "!secret"}},
                      {"numbers", {0, -1, 42, 0.25, 1e300, 18446744073709551615ull}},
                      {"others", {true, false, nullptr, json::array(), json::object()}},
                      {"nested", {{"list", {{{"a", 1}}, {{"b", {"x"}}}}}}}};
  auto [back, err] = readYAML(writeYAML(value));
  EXPECT_FALSE(err) << err.text();
  EXPECT_EQ(back, value) << writeYAML(value);
}

TEST(YAMLReader, ErrorsNameTheLine) {
  struct Case {
    std::string yaml;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a: 1\nb: [1,\nc: 2\n", "line 4: "},
      {"a: 1\nb: 2\na: 3\n", "line 3: key a given twice"},
      {"a: 1\n? [x]\n: 2\n", "line 2: a key must be a text"},
      {"a: 1\nb: !!binary aGk=\n", "line 2: unknown tag tag:yaml.org,2002:binary"},
      {"a:\n  b: .inf\n", "line 2: a number JSON cannot hold"},
      {"a: 1\n---\nb: 2\n", "line 3: more than one document"},
      {"a: 1\nb: c: d\n", "line 2: "},
  };
  for (const Case& c : cases) {
    auto [value, err] = readYAML(c.yaml);
    EXPECT_TRUE(err) << c.yaml;
    // Only the start is compared; substr simply stops early if the message is shorter.
    EXPECT_EQ(err.text().substr(0, c.err.size()), c.err) << c.yaml << " -> " << err.text();
  }
  std::string deep;
  for (int i = 0; i < 300; ++i)
    deep += "[";
  // The brackets are balanced, so the depth and not a missing bracket makes this fail.
  auto [value, err] = readYAML(deep + std::string(300, ']'));
  EXPECT_NE(err.text().find("nested deeper than"), std::string::npos) << err.text();
}

TEST(YAMLReader, EmptyTextIsNull) {
  auto [value, err] = readYAML("");
  EXPECT_FALSE(err);
  EXPECT_TRUE(value.is_null());
}

}  // namespace
