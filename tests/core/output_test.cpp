#include "core/output.h"

#include <gtest/gtest.h>

namespace {

TEST(Table, AlignsColumnsByCharacters) {
  const std::vector<std::pair<Table, std::string>> cases = {
      {{{"NAME", "URL", "KEY"}, {"prod", "https://p.example", "***abcd"}},
       "NAME  URL                KEY\n"
       "prod  https://p.example  ***abcd\n"},
      {{{"NAME", "URL", "KEY"}}, "NAME  URL  KEY\n"},
      {{{"A", "B"}, {"\xc3\xa9t\xc3\xa9", "x"}, {"", "y"}},
       "A    B\n"
       "\xc3\xa9t\xc3\xa9  x\n"
       "     y\n"},
      {{{"ONE"}, {"a long cell"}}, "ONE\na long cell\n"},
      {{{"A", "B", "C"}, {"1", "", "3"}}, "A  B  C\n1     3\n"},
  };
  for (const auto& [rows, text] : cases)
    EXPECT_EQ(alignTable(rows), text);
}

}  // namespace
