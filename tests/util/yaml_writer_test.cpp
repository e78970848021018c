// The YAML form of JSON values: every text reads back as the same text, in
// the style the writer promises.
#include "util/yaml_writer.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

using namespace vantorel;
using json = nlohmann::json;

namespace {

// A text is quoted when it would otherwise read as another type, a comment, a tag or a mapping.
// Several lines ending in exactly one newline become a block: one\ntwo\n gets |, while no final
// newline, two of them, a leading space or a carriage return falls back to quotes.
TEST(YAMLWriter, TextsReadBackAsThemselves) {
  struct Case {
    std::string text;
    std::string written;  // the line of member "k"
  };
  const std::vector<Case> cases = {
      {"plain", "k: plain\n"},
      {"", "k: \"\"\n"},
      {"true", "k: \"true\"\n"},
      {"No", "k: \"No\"\n"},
      {"null", "k: \"null\"\n"},
      {"~", "k: \"~\"\n"},
      {"123", "k: \"123\"\n"},
      {"-1.5e3", "k: \"-1.5e3\"\n"},
      {"0x1F", "k: \"0x1F\"\n"},
      {".inf", "k: \".inf\"\n"},
      {"!secret", "k: \"!secret\"\n"},
      {"a: b", "k: \"a: b\"\n"},
      {"# note", "k: \"# note\"\n"},
      {" padded", "k: \" padded\"\n"},
      {"0 3 * * *", "k: 0 3 * * *\n"},
      {"one\ntwo\n", "k: |\n  one\n  two\n"},
      {"one\ntwo", "k: \"one\\ntwo\"\n"},
      {"one\ntwo\n\n", "k: \"one\\ntwo\\n\\n\"\n"},
      {"  indented\nnext\n", "k: \"  indented\\nnext\\n\"\n"},
      {"tab\there", "k: \"tab\\there\"\n"},
      {"cr\r\nlf\n", "k: \"cr\\r\\nlf\\n\"\n"},
  };
  for (const Case& c : cases) {
    const std::string text = writeYAML(json{{"k", c.text}});
    EXPECT_EQ(text, c.written) << c.text;
    // yaml-cpp checks the writer independently. Read as a string, 123 is the same with or without
    // quotes, so only the comparison above proves the quoting.
    const YAML::Node node = YAML::Load(text);
    EXPECT_EQ(node["k"].as<std::string>(), c.text) << text;
  }
}

TEST(YAMLWriter, ValuesOfEveryKind) {
  const json value = {{"b", true}, {"n", nullptr}, {"i", 42}, {"f", 0.5}, {"list", {1, "x"}},
                      {"none", json::array()}, {"empty", json::object()}, {"map", {{"z", 1}, {"a", 2}}}};
  // Members come out sorted by name and not in the order given, because nlohmann keeps objects
  // sorted: z was given before a but follows it.
  EXPECT_EQ(writeYAML(value),
            "b: true\n"
            "empty: {}\n"
            "f: 0.5\n"
            "i: 42\n"
            "list:\n"
            "  - 1\n"
            "  - x\n"
            "map:\n"
            "  a: 2\n"
            "  z: 1\n"
            "\"n\": ~\n"  // "n" is a truth value in YAML 1.1
            "none: []\n");
}

}  // namespace
