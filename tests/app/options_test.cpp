/*
 * Exercises the splitting of an argument list into plain words and named options, and the reading
 * of the stored values afterwards. Table rows go through parse, and the resulting CommandLine is
 * compared word for word, then option by option. A fixed set of boolean names decides whether an
 * option may take the word after it. The accessor tests then cover repeated, empty and missing
 * values and the strict reading of integers.
 */
#include "app/options.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace {

struct ParseCase {
  std::vector<std::string> args;
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::vector<std::string>>> options;
};

TEST(Parse, SplitsWordsAndOptions) {
  // An option loses its first two dashes and is cut at its first equals sign: "--name=a=b" gives
  // name and "a=b", "---x" gives "-x", and a bare "--" is an option with an empty name that takes
  // the next word. One leading dash makes no option, so "-x" stays a word.
  const std::vector<ParseCase> cases = {
      {{"--key=V"}, {}, {{"key", {"V"}}}},
      {{"--key", "V"}, {}, {{"key", {"V"}}}},
      {{"--key", "--json"}, {}, {{"key", {"true"}}, {"json", {"true"}}}},
      {{"--wait", "prod/api"}, {"prod/api"}, {{"wait", {"true"}}}},
      {{"--set", "A=1", "--set", "B=2"}, {}, {{"set", {"A=1", "B=2"}}}},
      {{"--name=a=b"}, {}, {{"name", {"a=b"}}}},
      {{"--project", "projects"}, {}, {{"project", {"projects"}}}},
      {{"--watch", "status"}, {}, {{"watch", {"status"}}}},
      {{"--", "x", "y"}, {"y"}, {{"", {"x"}}}},
      {{"-", "-x", "svc"}, {"-", "-x", "svc"}, {}},
      {{"status", "--json=false"}, {"status"}, {{"json", {"false"}}}},
      {{"--branch="}, {}, {{"branch", {""}}}},
      {{"svc", "start", "--env", "staging", "prod", "shop/api"}, {"svc", "start", "prod", "shop/api"},
       {{"env", {"staging"}}}},
      {{"--last"}, {}, {{"last", {"true"}}}},
      // A boolean option never takes the next word, whatever it is.
      {{"--json", "x"}, {"x"}, {{"json", {"true"}}}},
      {{"--no-https", "--port", "80"}, {}, {{"no-https", {"true"}}, {"port", {"80"}}}},
      {{"--wait=false", "x"}, {"x"}, {{"wait", {"false"}}}},
      {{"--JSON", "x"}, {}, {{"JSON", {"x"}}}},
      // A flag of any command in the table is a flag everywhere.
      {{"--require-metrics", "prod"}, {"prod"}, {{"require-metrics", {"true"}}}},
      {{"alert", "prod", "--require-metrics"}, {"alert", "prod"}, {{"require-metrics", {"true"}}}},
      // Any other option takes a next word that is not an option.
      {{"--key", ""}, {}, {{"key", {""}}}},
      {{"--key", "-"}, {}, {{"key", {"-"}}}},
      {{"--key", "-x"}, {}, {{"key", {"-x"}}}},
      {{"--=x"}, {}, {{"", {"x"}}}},
      {{"---x", "v"}, {}, {{"-x", {"v"}}}},
      {{"--resolver=", "--cert", "custom"}, {}, {{"resolver", {""}}, {"cert", {"custom"}}}},
  };
  for (const auto& c : cases) {
    CommandLine line = parse(c.args);
    EXPECT_EQ(line.words, c.words) << ::testing::PrintToString(c.args);
    for (const auto& [name, values] : c.options) {
      EXPECT_TRUE(line.options.has(name)) << name;
      EXPECT_EQ(line.options.all(name), values) << ::testing::PrintToString(c.args);
    }
  }
}

TEST(Parse, BooleanOptions) {
  for (const char* name :
       {"json", "check", "stats", "no-https", "no-deploy", "wait", "auto-renew", "disabled", "auto-deploy", "no-certs",
        "require-metrics", "follow", "help", "dry-run", "yes", "debug", "version"})
    EXPECT_TRUE(isBoolFlag(name)) << name;
  // The lookup takes the bare name in exact case: dashes, capitals or a trailing equals sign make
  // it fail.
  for (const char* name : {"", "--json", "JSON", "json=", "watch", "last", "enable", "https", "log", "timeout"})
    EXPECT_FALSE(isBoolFlag(name)) << name;
}

TEST(Options, Accessors) {
  CommandLine line = parse({"--set", "A=1", "--set", "B=2", "--branch="});
  // A repeated option yields its last value, and textOr falls back on an empty value as well as a
  // missing one, which is why "--branch=" gives "main".
  EXPECT_EQ(line.options.text("set"), "B=2");
  EXPECT_EQ(line.options.text("missing"), "");
  EXPECT_EQ(line.options.textOr("branch", "main"), "main");
  EXPECT_EQ(line.options.textOr("set", "x"), "B=2");
  EXPECT_FALSE(line.options.has("branch2"));
  EXPECT_TRUE(line.options.all("missing").empty());
  EXPECT_EQ(line.arg(1), "");
}

TEST(Options, IntegerReading) {
  // The whole text has to be one decimal int64. Spaces, suffixes or a value one past INT64_MAX
  // give the fallback 42 instead of a partial or wrapped number.
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"10", 10},
      {"+7", 7},
      {"-3", -3},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 42},
      {"true", 42},
      {"10s", 42},
      {" 10", 42},
      {"10 ", 42},
      {"1_000", 42},
      {"", 42},
      {"+", 42},
      {"-", 42},
      {"1.5", 42},
      {"0x10", 42},
  };
  for (const auto& [text, expected] : cases) {
    Options f;
    f.add("limit", text);
    EXPECT_EQ(f.number("limit", 42), expected) << text;
  }
  EXPECT_EQ(Options().number("limit", 5), 5);
}

}  // namespace
