/*
 * Checks the text forms that numbers and JSON values take for output, and the readers that pull
 * texts, numbers and lists out of loosely typed answers. One value often goes through several
 * functions, and the tests fix where they part: 1e21 is 1e+21 from numberText and writeJSON, but
 * full digits from plainNumber and str. Several tests loop over a table of input and wanted
 * output, so a new case is one more row.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include "util/json_writer.h"
#include "util/readers.h"

using namespace vantorel;
using nlohmann::json;

namespace {

// Exponents appear on both sides of a narrow band: 0.0001 and 123456 stay plain, 1.5e-05 and 1e+06
// do not.
TEST(Text, DefaultNumberForm) {
  const std::vector<std::pair<double, std::string>> cases = {
      {42, "42"},         {0.5, "0.5"},       {1e6, "1e+06"},     {1.5e-5, "1.5e-05"}, {123456, "123456"},
      {0.0001, "0.0001"}, {1e21, "1e+21"},    {-2.5, "-2.5"},     {0, "0"},            {1e100, "1e+100"},
      {0.1, "0.1"},       {1234567, "1.234567e+06"},
  };
  for (const auto& [number, text] : cases)
    EXPECT_EQ(numberText(number), text) << number;
}

// No exponent even for 1e-7 or 1.5e300, and -0.0 keeps its sign. 9007199254740993 is 2^53 + 1,
// which a double cannot hold, so the literal is already rounded before the call.
TEST(Text, PlainNumberForm) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {3, "3"},
      {0.5, "0.5"},
      {-0.0, "-0"},
      {-1234.5, "-1234.5"},
      {0.000123, "0.000123"},
      // The shortest digits that read back, not every exact digit of the double.
      {12345678901234567890.0, "12345678901234567000"},
      {9007199254740993.0, "9007199254740992"},
      {1.5e300, "15" + std::string(299, '0')},
  };
  for (const auto& [number, text] : cases)
    EXPECT_EQ(plainNumber(number), text) << number;
}

// Panels' answers are decoded with integers kept apart; every output form
// treats them as the doubles they stand for.
TEST(Text, LargeIntegersFromAnswers) {
  const json big = json::parse("12345678901234567890");
  // Below the range of int64, so the parser stores a double at once; the positive number fits
  // uint64 and stays an integer until it is written.
  const json negative = json::parse("-12345678901234567890");
  EXPECT_EQ(str(big), "12345678901234567000");
  EXPECT_EQ(str(negative), "-12345678901234567000");
  EXPECT_EQ(textOf(big), "1.2345678901234567e+19");
  EXPECT_EQ(writeJSON(big), "12345678901234567000");
  EXPECT_EQ(writeJSON(negative), "-12345678901234567000");
  EXPECT_EQ(compact(json::parse(R"({"n":12345678901234567890})")), R"({"n":12345678901234567000})");
}

TEST(Text, ValueForms) {
  EXPECT_EQ(textOf(json()), "<nil>");
  EXPECT_EQ(textOf(json(true)), "true");
  EXPECT_EQ(textOf(json("x y")), "x y");
  EXPECT_EQ(textOf(json::array({1, "a", nullptr})), "[1 a <nil>]");
  // nlohmann keeps object members sorted by name, so a comes before b.
  EXPECT_EQ(textOf(json{{"b", 2}, {"a", json::array({true})}}), "map[a:[true] b:2]");
}

TEST(Text, Quote) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"prod", "\"prod\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\n", "\"tab\\there\\n\""},
      {"\x01\x7f", "\"\\x01\\x7f\""},
      {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},
      {"bad\xff", "\"bad\\xff\""},
      {"\xc2\x85", "\"\\u0085\""},
      {"", "\"\""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(quote(in), out) << in;
}

// Tab and newline pass; the C1 control 0x9b is escaped both as a raw byte and as UTF-8. Its
// literal is split because \x9b31 would be read as one long hex escape.
TEST(Text, VisibleEscapesTerminalControls) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain caf\xc3\xa9", "plain caf\xc3\xa9"},
      {"tab\there\nnext", "tab\there\nnext"},
      {"\x1b]0;owned\x07title", "\\x1b]0;owned\\x07title"},
      {"\x1b[2Jcleared\r", "\\x1b[2Jcleared\\x0d"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b" "31m", "c1 \\u009b31m"},
      {"stray \x9b and \xff", "stray \\x9b and \xff"},
      {"\xe2\x80\xa8 stays", "\xe2\x80\xa8 stays"},
  };
  // quote() keeps the raw control bytes out of the failure message.
  for (const auto& [in, out] : cases)
    EXPECT_EQ(visible(in), out) << quote(in);
}

TEST(Text, CharCount) {
  EXPECT_EQ(charCount("abc"), 3u);
  EXPECT_EQ(charCount("\xc3\xa9t\xc3\xa9"), 3u);
  EXPECT_EQ(charCount("\xff\xfe"), 2u);
}

TEST(Readers, Str) {
  EXPECT_EQ(str(json(1e21)), "1000000000000000000000");
  EXPECT_EQ(str(json(0.1)), "0.1");
  EXPECT_EQ(str(json(true)), "true");
  EXPECT_EQ(str(json()), "");
  EXPECT_EQ(str(json(7)), "7");
  EXPECT_EQ(str(json("t")), "t");
  EXPECT_EQ(str(json::array({1, 2})), "[1 2]");
}

// One % directly after the digits is dropped, with spaces allowed around the whole; 85.5 % and
// 95%% break that and give 0.
TEST(Readers, Num) {
  const std::vector<std::pair<json, double>> cases = {
      {"42%", 42},   {" 42 ", 42}, {"85.5 %", 0}, {"%", 0},    {true, 0},   {json(), 0},
      {12.5, 12.5},  {"1e3", 1000}, {"abc", 0},   {"0x10", 0}, {"inf", 0}, {"95%%", 0},
  };
  for (const auto& [value, number] : cases)
    EXPECT_EQ(num(value), number) << value.dump();
}

TEST(Readers, CompactAndList) {
  EXPECT_EQ(compact(json()), "null");
  EXPECT_EQ(compact(json{{"b", 1}, {"a", json::array({true})}}), R"({"a":[true],"b":1})");
  EXPECT_EQ(compact(json("text")), "text");
  // Of the four elements only the two objects are kept.
  EXPECT_EQ(list(json::array({1, json::object(), "x", json{{"a", 1}}})).size(), 2u);
  EXPECT_TRUE(list(json{{"a", 1}}).empty());
  EXPECT_TRUE(list(json()).empty());
}

TEST(JSONWriter, EscapesAndNumbers) {
  EXPECT_EQ(writeJSON(json("<a&b>")), R"("\u003ca\u0026b\u003e")");
  // Exponents appear at 1e21 and 1e-7, while 1e20 and 0.000001 are still written out.
  EXPECT_EQ(writeJSON(json(1e21)), "1e+21");
  EXPECT_EQ(writeJSON(json(1e-7)), "1e-7");
  EXPECT_EQ(writeJSON(json(1e20)), "100000000000000000000");
  EXPECT_EQ(writeJSON(json(0.000001)), "0.000001");
  EXPECT_EQ(writeJSON(json(5)), "5");
  EXPECT_EQ(writeJSON(json("\x01\n\"\\")), R"("\u0001\n\"\\")");
  EXPECT_EQ(writeJSON(json("\xe2\x80\xa8")), R"("\u2028")");
  EXPECT_EQ(writeJSON(json{{"b", 1}, {"a", nullptr}}), R"({"a":null,"b":1})");
}

TEST(JSONWriter, Indented) {
  json value = {{"b", json::array({1, 2})}, {"a", json::object()}, {"c", json::array()}};
  EXPECT_EQ(writeJSON(value, Layout::Indented), "{\n  \"a\": {},\n  \"b\": [\n    1,\n    2\n  ],\n  \"c\": []\n}");
  EXPECT_EQ(writeJSON(json::array(), Layout::Indented), "[]");
}

}  // namespace
