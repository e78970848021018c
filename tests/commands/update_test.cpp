// update [NAME] [--check] end to end against fake panels.
#include <gtest/gtest.h>

#include "support/panel_fixture.h"

namespace {

using json = nlohmann::json;

// The update is sent only when updateAvailable is the JSON value true and --check is absent. The
// text "true" and the number 1 look convincing in the AVAILABLE column but trigger nothing.
TEST(Update, RowAndWhetherTheUpdateStarts) {
  struct Case {
    const char* name;
    // A whole reply and not a string, so that a case can make the version request fail. That
    // failure leaves CURRENT blank and is not an error of the run.
    fake::Reply version;
    json data;
    std::vector<std::string> flags;
    std::string table;
    bool updates;
  };
  // The last two cases fix how unusual values are shown: an absent flag as a blank, 1e21 with all
  // its digits, and an object as map[v:1].
  const std::vector<Case> cases = {
      {"available", fake::ok("v0.29.1"), {{"latestVersion", "v0.30.0"}, {"updateAvailable", true}}, {},
       "CURRENT  LATEST   AVAILABLE  ACTION\n"
       "v0.29.1  v0.30.0  true       update triggered (panel restarts)\n", true},
      {"check only", fake::ok("v0.29.1"), {{"latestVersion", "v0.30.0"}, {"updateAvailable", true}}, {"--check"},
       "CURRENT  LATEST   AVAILABLE  ACTION\n"
       "v0.29.1  v0.30.0  true       none\n", false},
      {"text true is not true", fake::ok("v0.29.1"), {{"latestVersion", "v0.30.0"}, {"updateAvailable", "true"}},
       {},
       "CURRENT  LATEST   AVAILABLE  ACTION\n"
       "v0.29.1  v0.30.0  true       none\n", false},
      {"up to date", fake::ok("v0.30.0"), {{"latestVersion", "v0.30.0"}, {"updateAvailable", false}}, {},
       "CURRENT  LATEST   AVAILABLE  ACTION\n"
       "v0.30.0  v0.30.0  false      none\n", false},
      {"version fails, absent flag", fake::status(500, "down"), {{"latestVersion", "v0.30.1"}}, {},
       "CURRENT  LATEST   AVAILABLE  ACTION\n"
       "         v0.30.1             none\n", false},
      {"odd values", fake::ok(json{{"v", 1}}), {{"latestVersion", 1e21}, {"updateAvailable", 1}}, {},
       "CURRENT   LATEST                  AVAILABLE  ACTION\n"
       "map[v:1]  1000000000000000000000  1          none\n", false},
  };
  for (const auto& c : cases) {
    fake::PanelFixture f;
    f.panel.on("settings.getDokployVersion", c.version);
    f.panel.on("settings.getUpdateData", fake::ok(c.data));
    // Accepted in all cases, so a missing call in the log comes from the command's own decision.
    f.panel.on("settings.updateServer", fake::ok(true));
    std::vector<std::string> args = {"update", "prod"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = f.box.run(args);
    EXPECT_EQ(r.out, f.heading() + c.table) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    // getUpdateData is sent as a POST although it starts nothing, so --check sends it too.
    std::vector<std::string> log = {"GET settings.getDokployVersion", "POST settings.getUpdateData"};
    if (c.updates)
      log.push_back("POST settings.updateServer");
    EXPECT_EQ(f.panel.callLog(), log) << c.name;
    EXPECT_EQ(f.panel.calls("settings.getUpdateData").at(0).body, "{}");
    if (c.updates) {
      EXPECT_EQ(f.panel.calls("settings.updateServer").at(0).body, "{}");
    }
  }
}

// The first panel fails when asked for update data, the second when told to update, and the third
// succeeds. A failure replaces that panel's table with an error line and does not keep the later
// panels from being handled.
TEST(Update, FailuresAreThePanelsAndTheRunGoesOn) {
  fake::Panel noData, refuses, fine;
  noData.on("settings.getDokployVersion", fake::ok("v0.29.0"));
  noData.on("settings.getUpdateData", fake::status(403, R"({"message":"forbidden"})"));
  refuses.on("settings.getDokployVersion", fake::ok("v0.29.0"));
  refuses.on("settings.getUpdateData", fake::ok({{"latestVersion", "v0.30.0"}, {"updateAvailable", true}}));
  refuses.on("settings.updateServer", fake::status(500, "busy", "text/plain"));
  fine.on("settings.getDokployVersion", fake::ok("v0.29.0"));
  fine.on("settings.getUpdateData", fake::ok({{"latestVersion", "v0.30.0"}, {"updateAvailable", true}}));
  // An empty answer with status 200 counts as a started update.
  fine.on("settings.updateServer", fake::status(200, ""));
  fake::Sandbox box;
  box.writePanels({{"a", noData.url(), "k"}, {"b", refuses.url(), "k"}, {"c", fine.url(), "k"}});

  // Without a name the command goes through all panels in the order of the list.
  auto r = box.run({"update"});
  EXPECT_EQ(r.out, fake::heading("a", noData.url()) + "  error: 403 Forbidden: {\"message\":\"forbidden\"}\n" +
                       fake::heading("b", refuses.url()) + "  error: 500 Internal Server Error: busy\n" +
                       fake::heading("c", fine.url()) + "CURRENT  LATEST   AVAILABLE  ACTION\n" +
                       "v0.29.0  v0.30.0  true       update triggered (panel restarts)\n");
  // One failing panel is enough for exit status 1, even though the last one succeeded.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(fine.calls("settings.updateServer").size(), 1u);

  auto js = box.run({"update", "c", "--check", "--json"});
  // The values are strings, so available is "true" in quotes.
  EXPECT_EQ(js.out, R"([
  {
    "action": "none",
    "available": "true",
    "current": "v0.29.0",
    "latest": "v0.30.0",
    "panel": "c"
  }
]
)");
  EXPECT_EQ(js.status, 0);
}

// An array arrives with a good status but has no members to look up. The message names the type
// that came, and no update may be started from such an answer.
TEST(Update, UpdateDataThatIsNotAnObjectIsAnError) {
  fake::PanelFixture f;
  f.panel.on("settings.getDokployVersion", fake::ok("v0.29.0"));
  f.panel.on("settings.getUpdateData", fake::ok(json::array({true})));
  auto r = f.box.run({"update", "prod"});
  EXPECT_EQ(r.out, f.heading() + "  error: answer is not a JSON object: array\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(f.panel.calls("settings.updateServer").empty());
}

}  // namespace
