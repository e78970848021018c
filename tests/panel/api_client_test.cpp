// Requests and answers of the API client, seen through `raw` and `projects`,
// and its decoding step on its own.
#include <gtest/gtest.h>

#include "panel/api_client.h"
#include "support/panel_fixture.h"
#include "support/silent_listener.h"

using namespace vantorel;

namespace {

using json = nlohmann::json;

using fake::RunResult;
using fake::Sandbox;

using Fixture = fake::PanelFixture;

TEST(APIClient, GetSendsSortedQueryAndHeaders) {
  Fixture f;
  f.box.writePanels({{"prod", f.panel.url() + "//", fake::kPanelKey}});  // trailing slashes are dropped
  f.panel.on("x.get", fake::ok(json{{"b", 1e21}, {"a", {1, 0.5, "<&>"}}, {"c", nullptr}}));
  RunResult r = f.box.run({"raw", "prod", "get", "x.get", R"({"serverId":"s 1","appName":"a&b","n":5,"t":true,"z":null})"});
  EXPECT_EQ(r.out, "{\n  \"a\": [\n    1,\n    0.5,\n    \"\\u003c\\u0026\\u003e\"\n  ],\n  \"b\": 1e+21,\n  \"c\": null\n}\n");
  EXPECT_EQ(r.status, 0);
  auto req = f.panel.calls("x.get").at(0);
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.query, "appName=a%26b&n=5&serverId=s+1&t=true");
  EXPECT_EQ(req.header("X-Api-Key"), "key-1234");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.body, "");
}

// Integers beyond a double's exact range print in the shortest form that
// reads back to the same double, in raw output and in --json records alike.
TEST(APIClient, LargeIntegersInOutput) {
  Fixture f;
  f.panel.on("x.get", fake::status(200, R"({"big":12345678901234567890,"small":-9007199254740993})"));
  RunResult r = f.box.run({"raw", "prod", "GET", "x.get"});
  EXPECT_EQ(r.out, "{\n  \"big\": 12345678901234567000,\n  \"small\": -9007199254740992\n}\n");
  f.panel.on("server.all", fake::status(200, R"([{"name":"s","port":12345678901234567890}])"));
  RunResult js = f.box.run({"servers", "prod", "--json"});
  EXPECT_NE(js.out.find(R"("port": "12345678901234567000")"), std::string::npos) << js.out;
}

TEST(APIClient, BodiesOfOtherMethods) {
  struct Case {
    std::vector<std::string> args;
    std::string method, query, body;
  };
  const std::vector<Case> cases = {
      {{"raw", "prod", "POST", "some.proc", R"({"b":"<x>","a":1})"}, "POST", "", R"({"a":1,"b":"\u003cx\u003e"})"},
      {{"raw", "prod", "post", "some.proc"}, "POST", "", "{}"},
      {{"raw", "prod", "post", "some.proc", ""}, "POST", "", "{}"},
      {{"raw", "prod", "POST", "some.proc", "null"}, "POST", "", "null"},
      {{"raw", "prod", "get", "some.proc", "null"}, "GET", "", ""},
      {{"raw", "prod", "get", "some.proc", "{}"}, "GET", "", ""},
      {{"raw", "prod", "delete", "some.proc"}, "DELETE", "", "{}"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.panel.on("some.proc", fake::status(204, ""));
    RunResult r = f.box.run(c.args);
    EXPECT_EQ(r.out, "null\n");
    EXPECT_EQ(r.status, 0) << r.err;
    auto req = f.panel.calls("some.proc").at(0);
    EXPECT_EQ(req.method, c.method);
    EXPECT_EQ(req.query, c.query);
    EXPECT_EQ(req.body, c.body);
  }
}

TEST(APIClient, AnswersAndRefusals) {
  struct Case {
    fake::Reply reply;
    std::string out, err;
    int status;
  };
  const std::vector<Case> cases = {
      {fake::status(200, "  \n "), "null\n", "", 0},
      {fake::status(404, "\n{\"message\":\"nope\"}\n"), "", "error: 404 Not Found: {\"message\":\"nope\"}\n", 1},
      {fake::status(401, ""), "", "error: 401 Unauthorized: \n", 1},
      {fake::status(502, "<html><body>Bad gateway</body></html>", "text/html"), "",
       "error: 502 Bad Gateway: <html><body>Bad gateway</body></html>\n", 1},
      {fake::status(200, "<html>oops</html>", "text/html"), "",
       "error: parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '<'\n", 1},
      {fake::status(200, "{\"a\":[1,"), "", "", 1},
      // A number beyond a double's range is a bad answer, not the end of the program.
      {fake::status(200, "{\"size\":1e500}"), "", "error: number overflow parsing '1e500'\n", 1},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.panel.on("x.y", c.reply);
    RunResult r = f.box.run({"raw", "prod", "GET", "x.y"});
    EXPECT_EQ(r.out, c.out);
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else if (c.status) {
      EXPECT_EQ(r.err.rfind("error: parse error", 0), 0u) << r.err;
    }
    EXPECT_EQ(r.status, c.status);
  }
}

// The decoding step alone: what each expectation makes of a successful answer's
// body, starting from an `out` that holds "before".
TEST(APIClient, DecodeBody) {
  struct Case {
    std::string body;
    Expect expect;
    std::string error;  // "" when decoding succeeds
    json out;
  };
  const std::vector<Case> cases = {
      {"[1,\"a\"]", Expect::Any, "", json::array({1, "a"})},
      {" \n\t", Expect::Any, "", "before"},
      {"null", Expect::Any, "", nullptr},
      {"{\"a\":1}", Expect::Object, "", json{{"a", 1}}},
      {"null", Expect::Object, "", "before"},
      {"[1]", Expect::Object, "answer is not a JSON object: array", "before"},
      {"{", Expect::None, "", "before"},
      {"1e500", Expect::Any, "number overflow parsing '1e500'", "before"},
      {"{\"a\":[-1e400]}", Expect::Object, "number overflow parsing '-1e400'", "before"},
      {"1e-400", Expect::Any, "", 0.0},
      {std::string(300, '[') + std::string(300, ']'), Expect::Any, "answer nested deeper than 256 levels", "before"},
  };
  for (const auto& c : cases) {
    json out = "before";
    Err err = decodeBody(c.body, out, c.expect);
    EXPECT_EQ(err.text(), c.error) << c.body;
    EXPECT_EQ(static_cast<bool>(err), !c.error.empty()) << c.body;
    EXPECT_EQ(out, c.out) << c.body;
  }
}

TEST(APIClient, BadJSONArgument) {
  Fixture f;
  for (std::string arg : {"[1]", "{", "\"x\"", "{\"size\":1e500}"}) {
    RunResult r = f.box.run({"raw", "prod", "POST", "x", arg});
    EXPECT_EQ(r.err.rfind("error: bad JSON: ", 0), 0u) << arg << r.err;
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_TRUE(f.panel.requests().empty());
}

TEST(APIClient, RawUsesTheFirstPanelAndPrintsOnlyItsAnswerInJSONMode) {
  fake::Panel a, b;
  a.on("v", fake::ok(1));
  Sandbox box;
  box.writePanels({{"a", a.url(), "k"}, {"b", b.url(), "k"}});
  RunResult r = box.run({"raw", "all", "GET", "v", "--json"});
  EXPECT_EQ(r.out, "1\n");
  EXPECT_TRUE(b.requests().empty());
}

// In JSON mode the answer is standard output's one document, whatever its
// shape, so a JSON reader takes it whole.
TEST(APIClient, RawJSONOutputIsOneDocument) {
  const std::vector<std::pair<json, std::string>> cases = {
      {json::object({{"a", 1}, {"b", json::array({"x"})}}), "{\n  \"a\": 1,\n  \"b\": [\n    \"x\"\n  ]\n}\n"},
      {json::array(), "[]\n"},
      {json::array({1, 2}), "[\n  1,\n  2\n]\n"},
      {"v0.30.1", "\"v0.30.1\"\n"},
      {nullptr, "null\n"},
  };
  for (const auto& [answer, out] : cases) {
    fake::Panel panel;
    panel.on("v", fake::ok(answer));
    Sandbox box;
    box.writePanels({{"a", panel.url(), "k"}});
    RunResult r = box.run({"raw", "a", "GET", "v", "--json"});
    EXPECT_EQ(r.out, out) << answer.dump();
    EXPECT_EQ(r.status, 0) << answer.dump();
    EXPECT_EQ(json::parse(r.out, nullptr, false), answer) << r.out;
  }
}

TEST(APIClient, TransportFailuresNameTheRequestNotTheKey) {
  fake::Panel slow, good;
  slow.on("project.all", [] {
    fake::Reply reply = fake::ok(json::array());
    reply.delayMs = 7000;
    return reply;
  }());
  good.seedProjects(json::array());
  fake::ClosedPort down;  // refuses every connection
  Sandbox box;
  box.writePanels({{"down", down.url(), "secret-key"},
                   {"slow", slow.url(), "secret-key"},
                   {"spaces", "http://bad host name/", "secret-key"},
                   {"good", good.url(), "secret-key"}});
  RunResult r = box.run({"projects"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  error: GET \"" + down.url() + "/api/project.all\": "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  error: GET \"" + slow.url() + "/api/project.all\": "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  error: GET \"http://bad host name/api/project.all\": "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(fake::heading("good", good.url()) + "PROJECT  STATE  SERVICES  ACTIVE\n"), std::string::npos);
  EXPECT_EQ(r.out.find("secret-key"), std::string::npos);
  EXPECT_EQ(r.err.find("secret-key"), std::string::npos);
}

}  // namespace
