// --dry-run end to end: every command that changes a panel reads as usual,
// sends no change, and prints the change it would send in place of its
// result, secrets masked.
#include <gtest/gtest.h>

#include "support/catalogue_fixture.h"
#include "support/files.h"
#include "support/test_certs.h"

namespace {

using json = nlohmann::json;
using services_test::many;

// Procedures sent with POST that only read.
bool readingPost(const std::string& line) {
  return line == "POST settings.getUpdateData" || line == "POST domain.validateDomain";
}

// A panel that answers every read the changing commands make, and every
// change too, so a change that went out would be seen in its log.
struct World : services_test::SeededPanel {
  World() {
    json backups = json::array({{{"backupId", "k1"}, {"prefix", "db"}, {"destinationId", "d1"}}});
    panel.on("application.one", fake::ok({{"env", "LOG=info\nTOKEN=t0p"}, {"domains", json::array()}}));
    panel.on("compose.one", fake::ok({{"env", ""}, {"domains", json::array()}}));
    panel.on("postgres.one", fake::ok({{"databaseName", "shop"}, {"backups", backups}}));
    panel.on("destination.all", fake::ok(many({{{"destinationId", "d1"}, {"name", "main"}}})));
    panel.on("user.getBackups", fake::ok({{"id", "u1"}, {"backups", json::array()}}));
    panel.on("domain.byApplicationId", fake::ok(many({{{"domainId", "dm1"}, {"host", "api.example.com"}}})));
    panel.on("domain.byComposeId", fake::ok(json::array()));
    panel.on("certificates.all", fake::ok(many({{{"certificateId", "ce1"}, {"name", "shop"}}})));
    panel.on("settings.readMiddlewareTraefikConfig", fake::ok("old: 1\n"));
    panel.on("settings.getDokployVersion", fake::ok("v0.30.1"));
    panel.on("settings.getUpdateData", fake::ok({{"updateAvailable", true}, {"latestVersion", "v0.30.2"}}));
    panel.on("user.get", fake::ok({{"organizationId", "o1"}}));
    panel.on("organization.all", fake::ok(many({{{"id", "o1"}, {"name", "main"}}})));
    panel.on("deployment.all", fake::ok(json::array()));
    panel.on("deployment.allByCompose", fake::ok(json::array()));
  }

  // The requests that changed something, as "METHOD proc".
  std::vector<std::string> changes() const {
    std::vector<std::string> sent;
    for (const std::string& line : panel.callLog())
      if (line.rfind("GET ", 0) != 0 && !readingPost(line))
        sent.push_back(line);
    return sent;
  }
};

TEST(DryRun, EveryChangingCommandSendsOnlyReadsAndPrintsItsPlan) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // after the heading
  };
  const std::string key = fake::newKey(fake::KeyKind::EC);
  const std::string cert = fake::newCert(key, {});
  const std::vector<Case> cases = {
      {{"svc", "stop", "prod", "shop/api"}, "  would POST application.stop {\"applicationId\":\"a1\"}\n"},
      {{"svc", "deploy", "prod", "shop/web", "--wait"}, "CHECK"},
      {{"env", "prod", "shop/api", "set", "LOG=debug"}, "CHECK"},
      {{"env", "prod", "shop/api", "unset", "TOKEN"}, "CHECK"},
      {{"env", "prod", "shop/api", "--file", "@web.env"}, "CHECK"},
      {{"deploy", "prod", "--file", "@compose.yml", "--name", "shop2", "--project", "fresh", "--set", "PASS=x",
        "--domain", "shop.example.com", "--service", "web", "--port", "80", "--wait"},
       "CHECK"},
      {{"domain", "add", "prod", "shop/api", "--host", "new.example.com", "--port", "3000"}, "CHECK"},
      {{"domain", "rm", "prod", "api.example.com"}, "CHECK"},
      {{"cert", "add", "prod", "shop", "--cert", "@cert.pem", "--key", "@key.pem"}, "CHECK"},
      {{"cert", "rm", "prod", "shop"}, "CHECK"},
      {{"traefik", "set", "prod", "middleware", "--from", "@mw.yml"}, "CHECK"},
      {{"traefik", "reload", "prod"}, "CHECK"},
      {{"update", "prod"}, "CHECK"},
      {{"member", "invite", "prod", "ann@example.com", "--role", "admin"}, "CHECK"},
      {{"member", "rm", "prod", "U1"}, "CHECK"},
      {{"member", "uninvite", "prod", "I1"}, "CHECK"},
      {{"apikey", "create", "prod", "ci", "--days", "30"}, "CHECK"},
      {{"apikey", "rm", "prod", "K1"}, "CHECK"},
      {{"backup", "prod", "--download", "got"}, "CHECK"},
      {{"dbbackup", "create", "prod", "shop/db"}, "CHECK"},
      {{"dbbackup", "run", "prod", "shop/db"}, "CHECK"},
      {{"dbbackup", "set", "prod", "k1", "--enable", "false"}, "CHECK"},
      {{"dbbackup", "rm", "prod", "k1"}, "CHECK"},
  };
  for (const auto& c : cases) {
    World w;
    std::vector<std::string> args;
    for (const std::string& word : c.args)
      args.push_back(word == "@web.env"       ? w.box.writeFile("web.env", "A=1\n")
                     : word == "@compose.yml" ? w.box.writeFile("compose.yml", "services: {}\n")
                     : word == "@cert.pem"    ? w.box.writeFile("cert.pem", cert)
                     : word == "@key.pem"     ? w.box.writeFile("key.pem", key)
                     : word == "@mw.yml"      ? w.box.writeFile("mw.yml", "new: 2\n")
                                              : word);
    args.push_back("--dry-run");
    fake::RunResult r = w.box.run(args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, w.heading() + c.out) << label;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.status, 0) << label;
    EXPECT_EQ(w.changes(), std::vector<std::string>{}) << label;
  }
}

}  // namespace
