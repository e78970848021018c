/*
 * Checks what the program prints: the table aligner called directly on rows of cells, and three
 * commands run in a sandbox against a fake panel whose answers hold terminal escape sequences.
 */
#include "app/output.h"

#include <gtest/gtest.h>

#include "support/panel_fixture.h"
#include "util/columns.h"

using namespace vantorel;

namespace {

using json = nlohmann::json;

// Width is counted in characters, not bytes: "\xc3\xa9t\xc3\xa9" is five bytes but three
// characters, so "A" gets two spaces of padding plus the two-space gap. A last column isn't
// padded, and an empty cell still holds its place.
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

// Names and messages from a panel reach the terminal with their control
// characters shown, never acted on; JSON output escapes them as JSON does.
TEST(Output, ControlCharactersFromPanelsAreShownNotSent) {
  fake::PanelFixture f;
  f.panel.seedProjects(json::array({fake::project("p1", "\x1b]0;owned\x07shop\x1b[2J", json::array())}));
  f.panel.on("domain.delete", fake::status(500, "bad \x1b[31mred\x1b[0m"));
  f.panel.on("settings.readTraefikConfig", fake::ok("a: \x1b[H\n"));

  fake::RunResult text = f.box.run({"projects"});
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\\x1b]0;owned\\x07shop\\x1b[2J"), std::string::npos) << text.out;

  fake::RunResult js = f.box.run({"projects", "--json"});
  EXPECT_NE(js.out.find(R"("project": "\u001b]0;owned\u0007shop\u001b[2J")"), std::string::npos) << js.out;

  // Line breaks are kept while the escape is spelled out; the config's own newline is followed by
  // one more.
  fake::RunResult config = f.box.run({"traefik", "get", "prod", "main"});
  EXPECT_EQ(config.out, f.heading() + "a: \\x1b[H\n\n");
}

}  // namespace
