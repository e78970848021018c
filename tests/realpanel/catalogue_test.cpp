// projects, status, raw and deployments against the records the suite made
// through raw.
#include <gtest/gtest.h>

#include <algorithm>

#include "realpanel/kit.h"
#include "realpanel/world.h"

namespace realpanel {
namespace {

using fake::RunResult;

// Reads the suite's project twice, as one summary row and as one row per service, and compares
// whole records, so a missing, extra or changed member fails the test.
TEST(Catalogue, ProjectsAndStatusShowTheRecordsMadeThroughRaw) {
  Tool tool;
  const World& w = world();
  RunResult projects = tool.run({"projects", "rp", "--json"});
  EXPECT_EQ(projects.status, 0) << shown(projects);
  // The count comes from w.services(), so it follows whatever the suite made on this panel. It is
  // compared as text, like every other member of the row.
  EXPECT_EQ(findBy(records(projects), "project", w.project),
            json({{"active", "0"}, {"panel", "rp"}, {"project", w.project}, {"services", std::to_string(w.services().size())}, {"state", "inactive"}}))
      << shown(projects);

  RunResult status = tool.run({"status", "rp", "--project", w.project, "--json"});
  EXPECT_EQ(status.status, 0) << shown(status);
  json want = json::array();
  // The expected rows come from the same list of services the world holds, so none has to be named
  // here.
  for (const Service* s : w.services())
    want.push_back({{"env", s->env},
                    {"id", s->id},
                    {"kind", s->kind},
                    {"panel", "rp"},
                    {"project", w.project},
                    {"service", s->name},
                    {"state", "inactive"},
                    {"status", "idle"}});
  json got = records(status);
  // JSON arrays are equal only when their order is too, and the test makes no claim about the
  // order of the rows. Sorting both sides by id leaves just the contents to compare.
  auto byID = [](const json& a, const json& b) {
    return a["id"] < b["id"];
  };
  std::sort(want.begin(), want.end(), byID);
  std::sort(got.begin(), got.end(), byID);
  EXPECT_EQ(got, want) << shown(status);
}

TEST(Raw, QueriesBodiesAndRefusals) {
  Tool tool;
  const Service& api = world().api;
  // The method is in lower case here and in upper case in the other calls.
  json one = tool.raw("get", "application.one", {{"applicationId", api.id}});
  EXPECT_EQ(textAt(one, {"name"}), "api");
  EXPECT_EQ(textAt(one, {"appName"}), api.appName);

  // The text holds spaces, angle brackets and an ampersand, so any escaping left in on the way to
  // the panel or back would break the comparison below.
  RunResult update =
      tool.run({"raw", "rp", "POST", "application.update",
                json({{"applicationId", api.id}, {"description", "set <through> raw & read back"}}).dump()});
  EXPECT_EQ(update.status, 0) << shown(update);
  EXPECT_EQ(textAt(api.record(tool), {"description"}), "set <through> raw & read back");

  struct Case {
    std::vector<std::string> args;
    std::string errStart;
  };
  // The first two are refused with a 404, for an unknown id and for an unknown procedure. The
  // third body, [1], is valid JSON but an array, and still has to end as bad JSON.
  const std::vector<Case> refused = {
      {{"raw", "rp", "GET", "application.one", R"({"applicationId":"no-such-id"})"}, "error: 404 Not Found: "},
      {{"raw", "rp", "GET", "nosuch.procedure"}, "error: 404 Not Found: "},
      {{"raw", "rp", "POST", "application.update", "[1]"}, "error: bad JSON: "},
  };
  for (const Case& c : refused) {
    RunResult r = tool.run(c.args);
    // Index 3 is the procedure name, so each case needs at least four words.
    EXPECT_EQ(r.status, 1) << c.args[3];
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match only at the very start, which makes this a test of the
    // prefix. The rest of the message is left open.
    EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << shown(r);
  }
}

// The panel writes numbers in their shortest form, as a JavaScript number
// prints; raw must print them back the same way, whatever their size.
TEST(Raw, LargeNumbersKeepTheirShortestForm) {
  Tool tool;
  const Service& api = world().api;
  // The body is put together as text because 123456789012345678901 fits no 64-bit integer; this
  // way the tool receives exactly these digits.
  RunResult update = tool.run(
      {"raw", "rp", "POST", "application.update",
       R"({"applicationId":")" + api.id +
           R"(","healthCheckSwarm":{"Interval":123456789012345678901,"Retries":12345678901234567890,"Timeout":1e21}})"});
  ASSERT_EQ(update.status, 0) << shown(update);
  RunResult one = tool.run({"raw", "rp", "GET", "application.one", json({{"applicationId", api.id}}).dump()});
  ASSERT_EQ(one.status, 0) << shown(one);
  const size_t at = one.out.find("\"healthCheckSwarm\"");
  // Without the member, at is npos and substr would throw, so the cut starts at 0 and the checks
  // below fail with readable text instead.
  const std::string part = hide(one.out.substr(at == std::string::npos ? 0 : at, 160));
  // As a double the number keeps 17 significant digits, 12345678901234568, and is padded with
  // zeros. JavaScript turns to an exponent only from 1e21 on, so the first two print in full and
  // Timeout does not.
  EXPECT_TRUE(has(part, "\"Interval\": 123456789012345680000,\n")) << part;
  EXPECT_TRUE(has(part, "\"Retries\": 12345678901234567000,\n")) << part;
  EXPECT_TRUE(has(part, "\"Timeout\": 1e+21\n")) << part;
}

TEST(Deployments, NewServicesHaveNoHistory) {
  Tool tool;
  const World& w = world();
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  // An empty history is a success: the table keeps its header row and the JSON form is an empty
  // array. The database is refused with status 1, and its error is expected on standard output.
  const std::vector<Case> cases = {
      {{"deployments", "rp", w.api.ref()}, heading() + "ID  STATUS  TITLE  CREATED\n", 0},
      {{"deployments", "rp", w.web.ref(), "--json"}, "[]\n", 0},
      {{"deployments", "rp", w.db.ref()}, heading() + "  error: deployments only exist for application/compose\n", 1},
  };
  for (const Case& c : cases) {
    RunResult r = tool.run(c.args);
    EXPECT_EQ(r.out, c.out) << shown(r);
    EXPECT_EQ(r.status, c.status) << shown(r);
  }
  // Asks the panel itself as well, so the empty lists above cannot come from the tool dropping
  // rows.
  EXPECT_EQ(tool.raw("GET", "deployment.all", {{"applicationId", w.api.id}}), json::array());
  EXPECT_EQ(tool.raw("GET", "deployment.allByCompose", {{"composeId", w.web.id}}), json::array());
}

}  // namespace
}  // namespace realpanel
