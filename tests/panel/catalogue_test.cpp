// Service references resolved end to end, and the completion of catalogues
// from panels that trim the project listing.
#include <gtest/gtest.h>

#include "support/catalogue_fixture.h"
#include "panel/registry.h"
#include "panel/catalogue.h"

using namespace vantorel;

namespace {

using json = nlohmann::json;
using services_test::SeededPanel;

TEST(Resolve, References) {
  struct Case {
    std::string ref, env;
    std::string proc, id;  // the start request of the service found
    std::string error;     // or the error
  };
  const std::vector<Case> cases = {
      // production wins over staging, and the first shop over the second
      {"shop/api", "", "application.start", "a1", ""},
      {"shop/api", "staging", "application.start", "a2", ""},
      {"shop/api", "dev", "", "", "service \"shop/api\" not found"},
      {"shop/api", "production", "", "", "\"shop/api\" is ambiguous across environments; use --env"},
      {"shop/worker", "", "", "", "\"shop/worker\" is ambiguous across environments; use --env"},
      {"shop/worker", "dev", "application.start", "a7", ""},
      {"shop/worker", "staging", "compose.start", "c2", ""},
      // an application and a database of one name in one environment
      {"shop/queue", "staging", "", "", "\"shop/queue\" is ambiguous across environments; use --env"},
      {"shop/queue", "", "", "", "\"shop/queue\" is ambiguous across environments; use --env"},
      {"shop/db", "", "postgres.start", "pg1", ""},
      {"blog/api/beta", "", "application.start", "a4", ""},
      {"blog/api", "", "", "", "service \"blog/api\" not found"},
      {"legacy/old", "", "application.start", "a5", ""},
      {"legacy/old", "production", "", "", "service \"legacy/old\" not found"},
      {"/web", "", "", "", "service \"/web\" not found"},
      {"Shop/api", "", "", "", "service \"Shop/api\" not found"},
      {"shop/api ", "", "", "", "service \"shop/api \" not found"},
  };
  for (const auto& c : cases) {
    SeededPanel f;
    std::vector<std::string> args = {"svc", "start", "prod", c.ref};
    if (!c.env.empty())
      args.insert(args.end(), {"--env", c.env});
    if (!c.proc.empty())
      f.panel.on(c.proc, fake::ok(nullptr));
    fake::RunResult r = f.box.run(args);
    std::string label = c.ref + " --env " + c.env;
    if (!c.error.empty()) {
      EXPECT_EQ(r.out, f.heading() + "  error: " + c.error + "\n") << label;
      EXPECT_EQ(f.panel.callLog(), std::vector<std::string>{"GET project.all"}) << label;
      continue;
    }
    EXPECT_EQ(r.out, f.heading() + "  start " + c.ref + " ok\n") << label;
    auto sent = f.panel.calls(c.proc);
    ASSERT_EQ(sent.size(), 1u) << label;
    std::string kind = c.proc.substr(0, c.proc.find('.'));
    EXPECT_EQ(sent[0].bodyJSON(), (json{{kind + "Id", c.id}})) << label;
  }
}

TEST(Resolve, MalformedReferencesSendNothing) {
  SeededPanel f;
  for (const std::string ref : {"web", "shop/", "", "/", "sh\"op"}) {
    const std::string error = "  error: service must be PROJECT/SERVICE, got " +
                              std::string(ref == "sh\"op" ? "\"sh\\\"op\"" : "\"" + ref + "\"") + "\n";
    for (const auto& args : std::vector<std::vector<std::string>>{{"svc", "start", "prod", ref},
                                                                  {"deployments", "prod", ref},
                                                                  {"env", "prod", ref, "set", "A=1"}}) {
      fake::RunResult r = f.box.run(args);
      EXPECT_EQ(r.out, f.heading() + error) << ::testing::PrintToString(args);
      EXPECT_EQ(r.status, 1);
    }
  }
  EXPECT_TRUE(f.panel.callLog().empty());
}

// project.all as newer panels answer it: no appName anywhere, databases with
// their id only.
json trimmedProjects() {
  return json::parse(R"([
    {"projectId": "p1", "name": "shop", "environments": [
      {"environmentId": "e1", "name": "production",
       "applications": [{"applicationId": "a1", "name": "api", "applicationStatus": "done"}],
       "postgres": [{"postgresId": "pg1"}]}]},
    {"projectId": "p2", "name": "blog", "environments": [
      {"environmentId": "e3", "name": "production",
       "applications": [{"applicationId": "a3", "name": "site", "applicationStatus": "done"}]}]},
    {"projectId": "p3", "name": "tools", "environments": [
      {"environmentId": "e4", "name": "production", "redis": [{"redisId": "r1"}]}]}
  ])");
}

json fullShop() {
  return json::parse(R"({"projectId": "p1", "name": "shop", "environments": [
      {"environmentId": "e1", "name": "production",
       "applications": [{"applicationId": "a1", "name": "api", "appName": "shop-api-x1", "applicationStatus": "done"}],
       "postgres": [{"postgresId": "pg1", "name": "db", "appName": "shop-db-x2", "applicationStatus": "done"}]}]})");
}

TEST(TrimmedCatalogue, CompletedFromProjectOne) {
  SeededPanel f;
  f.panel.seedProjects(trimmedProjects());
  f.panel.onCall("project.one", [](const fake::Recorded& req) {
    if (req.query == "projectId=p1")
      return fake::ok(fullShop());
    return fake::status(403, "{\"message\":\"no\"}");  // tools stays as listed
  });
  fake::RunResult r = f.box.run({"status"});
  EXPECT_EQ(r.out, f.heading() +
                       "PROJECT  ENV         KIND         SERVICE  STATUS  STATE     ID\n"
                       "shop     production  application  api      done    active    a1\n"
                       "shop     production  postgres     db       done    active    pg1\n"
                       "blog     production  application  site     done    active    a3\n"
                       "tools    production  redis                         inactive  r1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(f.panel.callLog(),
            (std::vector<std::string>{"GET project.all", "GET project.one", "GET project.one"}));
  EXPECT_EQ(f.panel.calls("project.one").at(0).query, "projectId=p1");
  EXPECT_EQ(f.panel.calls("project.one").at(1).query, "projectId=p3");

  // The database is now found by name, and counted as its project's.
  f.panel.on("postgres.start", fake::ok(true));
  fake::RunResult start = f.box.run({"svc", "start", "prod", "shop/db"});
  EXPECT_EQ(start.out, f.heading() + "  start shop/db ok\n");
  EXPECT_EQ(f.panel.calls("postgres.start").at(0).body, R"({"postgresId":"pg1"})");
  fake::RunResult projects = f.box.run({"projects"});
  EXPECT_EQ(projects.out, f.heading() +
                              "PROJECT  STATE     SERVICES  ACTIVE\n"
                              "shop     active    2         2\n"
                              "blog     active    1         1\n"
                              "tools    inactive  1         0\n");
}

TEST(TrimmedCatalogue, UnusableProjectOneKeepsTheListing) {
  for (const fake::Reply& answer : {fake::ok(json::array({fullShop()})), fake::ok(nullptr), fake::status(200, "{"),
                                    fake::status(500, "down")}) {
    SeededPanel f;
    f.panel.seedProjects(trimmedProjects());
    f.panel.on("project.one", answer);
    fake::RunResult r = f.box.run({"status", "--project", "shop"});
    EXPECT_EQ(r.out, f.heading() +
                         "PROJECT  ENV         KIND         SERVICE  STATUS  STATE     ID\n"
                         "shop     production  application  api      done    active    a1\n"
                         "shop     production  postgres                      inactive  pg1\n")
        << answer.body;
    EXPECT_EQ(r.status, 0);
  }
}

TEST(TrimmedCatalogue, CompleteAnswersCostNothingMore) {
  SeededPanel f;  // every service of the usual catalogue has its name
  fake::RunResult r = f.box.run({"status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(f.panel.callLog(), std::vector<std::string>{"GET project.all"});
}

TEST(AppNameOf, FromTheRecordOrItsFullRecord) {
  fake::Panel fakePanel;
  Panel panel{"prod", fakePanel.url(), "key-1234"};
  auto closing = [](json body, int code = 200) {
    fake::Reply reply = fake::ok(body, code);
    reply.headers.push_back({"Connection", "close"});
    return reply;
  };
  fakePanel.onSequence("postgres.one", {closing({{"appName", "shop-db-x2"}}), closing({{"name", "db"}}),
                                        closing({{"message", "gone"}}, 404)});
  svc db{"shop", "p1", "production", "e1", "postgres", "pg1", "db", "", "done", json::object()};
  struct Case {
    std::string appName, want, error;
  };
  const std::vector<Case> cases = {
      {"known", "known", ""},
      {"", "shop-db-x2", ""},
      {"", "", ""},
      {"", "", "404 Not Found: {\"message\":\"gone\"}"},
  };
  for (const auto& c : cases) {
    db.AppName = c.appName;
    auto [name, err] = appNameOf(panel, db);
    EXPECT_EQ(name, c.want);
    EXPECT_EQ(err.text(), c.error);
  }
  auto asked = fakePanel.calls("postgres.one");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].query, "postgresId=pg1");
}

}  // namespace
