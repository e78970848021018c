// The projects and status overviews end to end, over a catalogue of several
// projects and environments and over broken answers.
#include <gtest/gtest.h>

#include "support/catalogue_fixture.h"

namespace {

using json = nlohmann::json;
using services_test::SeededPanel;

// Rows are projects, not names: the two called shop stay apart with 9 and 1 services. One active
// service makes a project active, as legacy shows with 1 of 2, and a project without services is
// still listed, as inactive.
TEST(Listings, ProjectsText) {
  SeededPanel f;
  fake::RunResult r = f.box.run({"projects", "prod"});
  EXPECT_EQ(r.out, f.heading() +
                       "PROJECT  STATE     SERVICES  ACTIVE\n"
                       "shop     active    9         5\n"
                       "blog     active    2         1\n"
                       "legacy   active    2         1\n"
                       "empty    inactive  0         0\n"
                       "shop     active    1         1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // One read for the catalogue, one for the project rows.
  EXPECT_EQ(f.panel.callLog(), (std::vector<std::string>{"GET project.all", "GET project.all"}));
  // The catalogue is asked for without any parameters.
  EXPECT_EQ(f.panel.calls("project.all").at(0).query, "");
}

// Counts are written as texts, "9" and not 9, like the other values. No panel is named, and the
// one registered is used.
TEST(Listings, ProjectsJSON) {
  SeededPanel f;
  fake::RunResult r = f.box.run({"projects", "--json"});
  std::string want = "[\n";
  // The columns follow the alphabetical order of the JSON members: active, project, services,
  // state. The panel is the same in each row, so the loop writes it itself.
  const std::vector<std::vector<std::string>> rows = {{"5", "shop", "9", "active"},
                                                      {"1", "blog", "2", "active"},
                                                      {"1", "legacy", "2", "active"},
                                                      {"0", "empty", "0", "inactive"},
                                                      {"1", "shop", "1", "active"}};
  // A comma follows each row but the last, where only the line break is written.
  for (size_t i = 0; i < rows.size(); ++i)
    want += "  {\n    \"active\": \"" + rows[i][0] + "\",\n    \"panel\": \"prod\",\n    \"project\": \"" + rows[i][1] +
            "\",\n    \"services\": \"" + rows[i][2] + "\",\n    \"state\": \"" + rows[i][3] + "\"\n  }" +
            (i + 1 < rows.size() ? ",\n" : "\n");
  EXPECT_EQ(r.out, want + "]\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Listings, StatusText) {
  const std::string header = "PROJECT  ENV         KIND         SERVICE   STATUS   STATE     ID\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // STATE is derived from STATUS: exactly "running" or "done" is active, while idle, error and a
  // blank status are inactive. The comparison is case sensitive, so "Running" on a4 is inactive.
  // Services without an environment leave ENV blank. Counting the first project's rows gives the 9
  // services and 5 active of the projects listing. The project filter is case sensitive too:
  // "Blog" matches nothing and leaves the header alone, with status 0.
  const std::vector<Case> cases = {
      {{"status"},
       header +
           "shop     production  application  api       done     active    a1\n"
           "shop     production  compose      web       running  active    c1\n"
           "shop     production  postgres     db        idle     inactive  pg1\n"
           "shop     staging     application  api       error    inactive  a2\n"
           "shop     staging     application  queue     idle     inactive  a6\n"
           "shop     staging     compose      worker    running  active    c2\n"
           "shop     staging     mariadb      queue              inactive  md1\n"
           "shop     staging     redis        cache     done     active    r1\n"
           "shop     dev         application  worker    done     active    a7\n"
           "blog     production  application  site      done     active    a3\n"
           "blog     production  application  api/beta  Running  inactive  a4\n"
           "legacy               application  old       done     active    a5\n"
           "legacy               mysql        olddb     error    inactive  my1\n"
           "shop     production  application  api       done     active    a8\n"},
      {{"status", "prod", "--project", ""}, ""},  // same as no filter: filled in below
      {{"status", "--project", "blog"},
       "PROJECT  ENV         KIND         SERVICE   STATUS   STATE     ID\n"
       "blog     production  application  site      done     active    a3\n"
       "blog     production  application  api/beta  Running  inactive  a4\n"},
      {{"status", "--project", "Blog"}, "PROJECT  ENV  KIND  SERVICE  STATUS  STATE  ID\n"},
  };
  // One panel serves all the cases, since they only read from it.
  SeededPanel f;
  std::string everything;
  for (const auto& c : cases) {
    fake::RunResult r = f.box.run(c.args);
    // The first case's text is kept as the full listing, and a case with an empty expectation is
    // compared with it. The unfiltered case therefore has to stay first in the table.
    if (everything.empty())
      everything = c.out;
    EXPECT_EQ(r.out, f.heading() + (c.out.empty() ? everything : c.out)) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 0);
  }
}

// The legacy services belong to no environment, so env is an empty text and not a missing member.
// The filter works the same with "all" as the panel name.
TEST(Listings, StatusJSON) {
  SeededPanel f;
  fake::RunResult r = f.box.run({"status", "all", "--project", "legacy", "--json"});
  EXPECT_EQ(r.out, R"([
  {
    "env": "",
    "id": "a5",
    "kind": "application",
    "panel": "prod",
    "project": "legacy",
    "service": "old",
    "state": "active",
    "status": "done"
  },
  {
    "env": "",
    "id": "my1",
    "kind": "mysql",
    "panel": "prod",
    "project": "legacy",
    "service": "olddb",
    "state": "inactive",
    "status": "error"
  }
]
)");
  EXPECT_EQ(r.status, 0);
}

// Answers of project.all that are broken in some way: the listings show what
// can be read and never crash.
TEST(Listings, BrokenCatalogues) {
  // Values of the wrong type are shown as text: 42, true, 1.5, and the object as map[a:1]; null
  // becomes blank. Entries that are not objects are skipped. The mongo member is an object where a
  // list belongs, so it adds nothing, which leaves three services: n1, n2 and the nameless redis.
  const json oddProject = json::parse(R"({
    "projectId": 7, "name": 42,
    "environments": [1, "x", null, {
      "name": true, "environmentId": 3.5,
      "applications": [5, {"applicationId": 12345678901, "name": "n1", "applicationStatus": 1.5}],
      "compose": [{"composeId": "c9", "name": "n2", "composeStatus": {"a": 1}}],
      "redis": [{"redisId": null, "name": null}],
      "mongo": {"name": "m"}}]})");
  // Environments that are no list: the project carries its kinds itself.
  const json flat = json::parse(R"({
    "projectId": "p8", "name": "flat", "environments": {"not": "a list"},
    "postgres": [{"name": "pg", "postgresId": "x1", "applicationStatus": "running"}]})");
  struct Case {
    std::string name;
    fake::Reply answer;
    std::string projects, status;
  };
  const std::string projectsHeader = "PROJECT  STATE  SERVICES  ACTIVE\n";
  const std::string statusHeader = "PROJECT  ENV  KIND  SERVICE  STATUS  STATE  ID\n";
  // The first six answers hold no project at all and give bare headers with status 0, not errors.
  // In the last, the text "skip" is dropped, while the empty object still counts as a project: a
  // blank row with 0 services in projects and no row in status.
  const std::vector<Case> cases = {
      {"an object", fake::ok(json::object({{"projects", json::array()}})), projectsHeader, statusHeader},
      {"a text", fake::ok("projects"), projectsHeader, statusHeader},
      {"a number", fake::ok(3), projectsHeader, statusHeader},
      {"null", fake::ok(nullptr), projectsHeader, statusHeader},
      {"an empty body", fake::status(200, ""), projectsHeader, statusHeader},
      {"non-objects only", fake::ok(json::array({1, "shop", nullptr, json::array()})), projectsHeader, statusHeader},
      {"numbers, gaps and odd shapes", fake::ok(json::array({"skip", oddProject, flat, json::object()})),
       "PROJECT  STATE     SERVICES  ACTIVE\n"
       "42       inactive  3         0\n"
       "flat     active    1         1\n"
       "         inactive  0         0\n",
       "PROJECT  ENV   KIND         SERVICE  STATUS    STATE     ID\n"
       "42       true  application  n1       1.5       inactive  12345678901\n"
       "42       true  compose      n2       map[a:1]  inactive  c9\n"
       "42       true  redis                           inactive  \n"
       "flat           postgres     pg       running   active    x1\n"},
  };
  for (const auto& c : cases) {
    SeededPanel f;
    // This replaces the seeded catalogue, so a new SeededPanel is made for each case.
    f.panel.on("project.all", c.answer);
    fake::RunResult projects = f.box.run({"projects"});
    EXPECT_EQ(projects.out, f.heading() + c.projects) << c.name;
    EXPECT_EQ(projects.status, 0) << c.name;
    fake::RunResult status = f.box.run({"status"});
    EXPECT_EQ(status.out, f.heading() + c.status) << c.name;
    EXPECT_EQ(status.status, 0) << c.name;
    // None of these catalogues has a shop/api, though the seeded one does. Looking up a service
    // must end in a plain "not found" rather than a failure to read the odd entries.
    fake::RunResult resolve = f.box.run({"svc", "start", "prod", "shop/api"});
    EXPECT_EQ(resolve.out, f.heading() + "  error: service \"shop/api\" not found\n") << c.name;
  }
}

TEST(Listings, CatalogueFailures) {
  struct Case {
    fake::Reply answer;
    std::string error;
  };
  // The white space around the 403 body is trimmed before it is quoted: the leading blanks and the
  // final line break are gone from the expected text.
  const std::vector<Case> cases = {
      {fake::status(200, "{not json"), ""},  // the reader's text: only its presence is checked
      {fake::status(403, "  {\"message\":\"forbidden\"}\n"), "403 Forbidden: {\"message\":\"forbidden\"}"},
  };
  for (const auto& c : cases) {
    SeededPanel f;
    f.panel.on("project.all", c.answer);
    for (const char* command : {"projects", "status"}) {
      fake::RunResult r = f.box.run({command});
      // rfind with position 0 can match only at the very start, so a result of 0 means the output
      // begins with this text. For the unreadable body the error is empty, and whatever follows
      // "error: " is accepted.
      EXPECT_EQ(r.out.rfind(f.heading() + "  error: " + c.error, 0), 0u) << r.out;
      // A failed read prints no table header, unlike an empty catalogue, which does.
      EXPECT_EQ(r.out.find("PROJECT"), std::string::npos);
      EXPECT_EQ(r.status, 1);
    }
    // Two commands with one request each make 2. A successful projects run reads twice, which
    // would bring the sum to 3.
    EXPECT_EQ(f.panel.callLog().size(), 2u);  // the second read of projects never happens
  }
}

}  // namespace
