#include "app/output.h"

#include <gtest/gtest.h>

#include "support/fake_panel.h"
#include "support/runner.h"
#include "util/columns.h"

using namespace vantorel;

namespace {

using json = nlohmann::json;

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
  fake::Panel panel;
  panel.seedProjects(json::array({fake::project("p1", "\x1b]0;owned\x07shop\x1b[2J", json::array())}));
  panel.on("domain.delete", fake::status(500, "bad \x1b[31mred\x1b[0m"));
  panel.on("settings.readTraefikConfig", fake::ok("a: \x1b[H\n"));
  fake::Sandbox box;
  box.writePanels({{"prod", panel.url(), "k"}});

  fake::RunResult text = box.run({"projects"});
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\\x1b]0;owned\\x07shop\\x1b[2J"), std::string::npos) << text.out;

  fake::RunResult js = box.run({"projects", "--json"});
  EXPECT_NE(js.out.find(R"("project": "\u001b]0;owned\u0007shop\u001b[2J")"), std::string::npos) << js.out;

  fake::RunResult config = box.run({"traefik", "get", "prod", "main"});
  EXPECT_EQ(config.out, "\n== prod (" + panel.url() + ")\na: \\x1b[H\n\n");
}

}  // namespace
