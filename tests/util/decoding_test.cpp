// Answers from outside: nesting beyond the bound is refused at decoding,
// and everything that passes is safe for every output form.
#include "util/decoding.h"

#include <gtest/gtest.h>

#include "util/json_writer.h"
#include "util/readers.h"
#include "util/text.h"
#include "support/panel_fixture.h"

using namespace vantorel;
using nlohmann::json;

namespace {

using fake::RunResult;

// Puts `depth` copies of `open` and `close` around a single 1, so nested(2) is "[[1]]". When
// `open` holds two brackets each step adds two levels, and the text is twice as deep as `depth`.
std::string nested(int depth, const std::string& open = "[", const std::string& close = "]") {
  std::string text;
  for (int i = 0; i < depth; ++i)
    text += open;
  text += "1";
  for (int i = 0; i < depth; ++i)
    text += close;
  return text;
}

const std::string kTooDeep = "answer nested deeper than 256 levels";

TEST(Decoding, NestingBound) {
  struct Case {
    std::string what;
    std::string text;
    std::string error;  // "" when it decodes
  };
  std::string objects;
  for (int i = 0; i < 300; ++i)
    objects += R"({"a":)";
  objects += "1" + std::string(300, '}');
  // These 2001 lists end up side by side inside one outer list, only two levels deep. A count of
  // opening brackets that never went down again would refuse them.
  std::string sideBySide = "[1]";
  for (int i = 0; i < 2000; ++i)
    sideBySide += ",[1]";
  // In the string case the 1000 brackets would pass the bound if they were counted, and the
  // escaped quote after them must not be taken for the end of the string.
  const std::vector<Case> cases = {
      {"at the bound", nested(256), ""},
      {"one past it", nested(257), kTooDeep},
      {"far past it", nested(50000), kTooDeep},
      {"objects count too", objects, kTooDeep},
      {"brackets in strings do not count", R"({"a":")" + std::string(1000, '[') + R"(\"["})", ""},
      {"side by side is not deep", "[" + sideBySide + "]", ""},
      {"malformed stays the reader's", "[1,", "parse error"},
  };
  for (const auto& c : cases) {
    json out;
    Err err = decodeAnswer(c.text, &out);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << c.what << ": " << err.text();
    } else {
      ASSERT_TRUE(err) << c.what;
      // Only the start of the text is compared, which leaves open what the reader adds after
      // "parse error".
      EXPECT_EQ(err.text().rfind(c.error, 0), 0u) << c.what << ": " << err.text();
    }
  }
}

TEST(Decoding, DeepestAcceptedValueInEveryForm) {
  json value;
  // Each step opens an object and a list, so 128 steps make exactly 256 levels, the deepest that
  // still decodes.
  ASSERT_FALSE(decodeAnswer(nested(128, R"({"k":[)", "]}"), &value)) << "128 objects holding 128 lists";
  // For a single step this form would be "map[k:[1]]".
  EXPECT_EQ(textOf(value), nested(128, "map[k:[", "]]"));
  EXPECT_EQ(writeJSON(value), nested(128, R"({"k":[)", "]}"));
  EXPECT_GT(writeJSON(value, Layout::Indented).size(), 0u);
  EXPECT_EQ(compact(value), writeJSON(value));
  EXPECT_EQ(str(value), textOf(value));
}

// A deep answer is that panel's error: the next panel is still served, and
// raw stops with the same text.
TEST(Decoding, DeepAnswerFailsOnlyItsPanel) {
  fake::Panel deep, healthy;
  deep.on("project.all", fake::status(200, nested(20000)));
  deep.on("settings.getDokployVersion", fake::status(200, nested(50000)));
  healthy.seedProjects(fake::demoProjects());
  fake::Sandbox box;
  box.writePanels({{"deep", deep.url(), "k"}, {"ok", healthy.url(), "k"}});

  RunResult r = box.run({"projects"});
  // The cut leaves out the newline right before "== ok". The newline that ends the expected text
  // is therefore the error line's own, and a blank line separates the two panels.
  EXPECT_EQ(r.out.substr(0, r.out.find("\n== ok")), fake::heading("deep", deep.url()) + "  error: " + kTooDeep + "\n");
  EXPECT_NE(r.out.find("shop     active  4         2\n"), std::string::npos) << r.out;
  // One failed panel is enough for status 1, even though the other was served.
  EXPECT_EQ(r.status, 1);

  RunResult js = box.run({"projects", "--json"});
  EXPECT_NE(js.out.find("\"error\": \"" + kTooDeep + "\""), std::string::npos) << js.out;
  EXPECT_NE(js.out.find("\"project\": \"blog\""), std::string::npos) << js.out;

  RunResult raw = box.run({"raw", "deep", "GET", "settings.getDokployVersion"});
  EXPECT_EQ(raw.out, "");
  EXPECT_EQ(raw.err, "error: " + kTooDeep + "\n");
  EXPECT_EQ(raw.status, 1);

  RunResult monitor = box.run({"monitor", "deep"});
  EXPECT_NE(monitor.out.find("DOWN: " + kTooDeep), std::string::npos) << monitor.out;

  // The bound also holds for a body given on the command line: one object around 300 lists makes
  // 301 levels.
  RunResult input = box.run({"raw", "ok", "POST", "x.y", "{\"a\":" + nested(300) + "}"});
  EXPECT_EQ(input.err, "error: bad JSON: " + kTooDeep + "\n");
}

}  // namespace
