// servers [NAME] [--check] end to end against a fake panel.
#include <gtest/gtest.h>

#include "support/panel_fixture.h"

namespace {

using json = nlohmann::json;

// port is taken as json so that a test can send it as a number or as text; the address ends in the
// id, "1" giving 10.0.0.1.
json server(const std::string& id, const std::string& name, const json& port, const std::string& status) {
  return {{"serverId", id},    {"name", name},          {"ipAddress", "10.0.0." + id},
          {"port", port},      {"serverType", "deploy"}, {"serverStatus", status}};
}

TEST(Servers, ListAndValidation) {
  fake::PanelFixture f;
  // The port comes once as the number 22 and once as the text "2222", and both have to print
  // alike. The bare string between the servers is no object and has to be passed over without an
  // error.
  f.panel.on("server.all", fake::ok(json::array({server("1", "web", 22, "active"), "not a server",
                                                 server("2", "db", "2222", "inactive")})));
  f.panel.onCall("server.validate", [](const fake::Recorded& r) {
    if (r.query == "serverId=1")
      return fake::ok({{"docker", {{"enabled", true}, {"version", "27.1"}}}, {"isDokployNetworkInstalled", true}});
    return fake::status(400, R"({"message":"cannot reach <host>"})");
  });
  const std::string head = f.heading();

  // Without --check the column stays but is blank. "ID" is two wide, so "1" is followed by one
  // space of padding and the two-space gap, three before the line break.
  auto plain = f.box.run({"servers", "prod"});
  EXPECT_EQ(plain.out, head +
                           "NAME  IP        PORT  TYPE    STATUS    ID  CHECK\n"
                           "web   10.0.0.1  22    deploy  active    1   \n"
                           "db    10.0.0.2  2222  deploy  inactive  2   \n");
  EXPECT_EQ(plain.status, 0);
  EXPECT_TRUE(f.panel.calls("server.validate").empty());

  // A server that fails its validation is reported in its own row, and the run still exits with 0.
  auto checked = f.box.run({"servers", "prod", "--check"});
  EXPECT_EQ(checked.out, head +
                             "NAME  IP        PORT  TYPE    STATUS    ID  CHECK\n"
                             "web   10.0.0.1  22    deploy  active    1   "
                             "{\"docker\":{\"enabled\":true,\"version\":\"27.1\"},\"isDokployNetworkInstalled\":true}\n"
                             "db    10.0.0.2  2222  deploy  inactive  2   "
                             "error: 400 Bad Request: {\"message\":\"cannot reach <host>\"}\n");
  EXPECT_EQ(checked.err, "");
  EXPECT_EQ(checked.status, 0);
  // The log covers both runs: the first read is from the plain one, the other three from --check,
  // which validates the servers in list order.
  std::vector<std::string> log;
  for (const auto& r : f.panel.requests())
    log.push_back(r.method + " " + r.path + "?" + r.query);
  EXPECT_EQ(log, (std::vector<std::string>{"GET /api/server.all?", "GET /api/server.all?",
                                           "GET /api/server.validate?serverId=1",
                                           "GET /api/server.validate?serverId=2"}));

  auto js = f.box.run({"servers", "--json"});
  EXPECT_EQ(js.out, R"([
  {
    "check": "",
    "id": "1",
    "ip": "10.0.0.1",
    "name": "web",
    "panel": "prod",
    "port": "22",
    "status": "active",
    "type": "deploy"
  },
  {
    "check": "",
    "id": "2",
    "ip": "10.0.0.2",
    "name": "db",
    "panel": "prod",
    "port": "2222",
    "status": "inactive",
    "type": "deploy"
  }
]
)");
}

// A listing that fails makes the run exit with 1, unlike a failed check, but the next panel is
// still asked; one with no servers prints the bare header.
TEST(Servers, EmptyAndFailingPanels) {
  fake::Panel none, broken;
  none.on("server.all", fake::ok(json::array()));
  broken.on("server.all", fake::status(500, "oops", "text/plain"));
  fake::Sandbox box;
  box.writePanels({{"a", broken.url(), "k"}, {"b", none.url(), "k"}});
  auto r = box.run({"servers", "--check"});
  EXPECT_EQ(r.out, fake::heading("a", broken.url()) + "  error: 500 Internal Server Error: oops\n" +
                       fake::heading("b", none.url()) + "NAME  IP  PORT  TYPE  STATUS  ID  CHECK\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
