// --dry-run end to end: every command that changes a panel reads as usual,
// sends no change, and prints the change it would send in place of its
// result, secrets masked.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/catalogue_fixture.h"
#include "support/files.h"
#include "support/storage_fixture.h"
#include "support/test_certs.h"

namespace {

using json = nlohmann::json;
using services_test::many;

// Procedures sent with POST that only read.
bool readingPost(const std::string& line) {
  // The comparison takes the whole log entry, method included, so a new reading POST has to be
  // added here or changes() will report it as a change.
  return line == "POST settings.getUpdateData" || line == "POST domain.validateDomain";
}

// A panel that answers every read the changing commands make, and every
// change too, so a change that went out would be seen in its log.
struct World : services_test::SeededPanel {
  World() {
    // "dbbackup run" is given a service and no backup id, so k1 in its plan is found through this
    // list.
    json backups = json::array({{{"backupId", "k1"}, {"prefix", "db"}, {"destinationId", "d1"}}});
    // These two keys are the starting point of the env cases. Setting LOG=info matches what is
    // there and plans nothing, while a file holding just A=1 plans one addition and two removals.
    panel.on("application.one", fake::ok({{"env", "LOG=info\nTOKEN=t0p"}, {"domains", json::array()}}));
    panel.on("compose.one", fake::ok({{"env", ""}, {"domains", json::array()}}));
    panel.on("postgres.one", fake::ok({{"databaseName", "shop"}, {"backups", backups}}));
    // The bucket name "b" comes back in the plan of "backup --download", which looks for the new
    // file under "b/dokploy-web-server/". The endpoint is a local port, so the test needs no real
    // storage.
    panel.on("destination.all", fake::ok(many({{{"destinationId", "d1"},
                                                 {"name", "main"},
                                                 {"endpoint", "http://127.0.0.1:1"},
                                                 {"accessKey", "AK"},
                                                 {"secretAccessKey", "SK"},
                                                 {"bucket", "b"}}})));
    // The stored backup has no fields, which is why the plan of "dbbackup set" shows empty strings
    // and nulls beside the one value given on the command line. With a fuller reply here, that
    // expected text has to change too.
    panel.on("backup.one", fake::ok(json::object()));
    // The id u1 becomes the userId in the plan for a new web server backup.
    panel.on("user.getBackups", fake::ok({{"id", "u1"}, {"backups", json::array()}}));
    // "domain rm" is given a host name; the reply lets it find dm1, the id that the planned delete
    // carries.
    panel.on("domain.byApplicationId", fake::ok(many({{{"domainId", "dm1"}, {"host", "api.example.com"}}})));
    panel.on("domain.byComposeId", fake::ok(json::array()));
    // In the same way "cert rm" turns the name shop into ce1.
    panel.on("certificates.all", fake::ok(many({{{"certificateId", "ce1"}, {"name", "shop"}}})));
    panel.on("settings.readMiddlewareTraefikConfig", fake::ok("old: 1\n"));
    panel.on("settings.getDokployVersion", fake::ok("v0.30.1"));
    // This is one of the POSTs readingPost lets through: "update" needs the answer to fill its
    // table, and the request must not count as a change.
    panel.on("settings.getUpdateData", fake::ok({{"updateAvailable", true}, {"latestVersion", "v0.30.2"}}));
    // The plans for an invitation and for a new API key both carry this organization id, so the
    // reads that find it still have to go out in a dry run.
    panel.on("user.get", fake::ok({{"organizationId", "o1"}}));
    panel.on("organization.all", fake::ok(many({{{"id", "o1"}, {"name", "main"}}})));
    panel.on("deployment.all", fake::ok(json::array()));
    panel.on("deployment.allByCompose", fake::ok(json::array()));
  }

  // The requests that changed something, as "METHOD proc".
  std::vector<std::string> changes() const {
    // What counts as a change is decided by exclusion: an entry that is neither a GET nor a known
    // reading POST is kept. A procedure the test has never heard of is therefore reported, not
    // overlooked.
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
  // The expected texts hold what a dry run can't know or must not show. Ids that only a sent
  // request would return appear as "(new compose)" or "(new backup)", and later steps of the same
  // plan reuse them. The value in PASS=x is printed as PASS=***. Derived values are worked out in
  // full: --days 30 becomes 30 * 86400 = 2592000 seconds. A plan's JSON has its keys in
  // alphabetical order, so a new field belongs at its sorted place.
  const std::vector<Case> cases = {
      {{"svc", "stop", "prod", "shop/api"}, "  would POST application.stop {\"applicationId\":\"a1\"}\n"},
      {{"svc", "deploy", "prod", "shop/web", "--wait"},
       "  would POST compose.deploy {\"composeId\":\"c1\",\"title\":\"vantorel deploy\"}\n"
       "  would wait for the new deployment of shop/web\n"},
      {{"svc", "redeploy", "prod", "shop/api", "--wait", "--follow"},
       "  would POST application.redeploy {\"applicationId\":\"a1\",\"title\":\"vantorel redeploy\"}\n"
       "  would wait for the new deployment of shop/api and show its log\n"},
      {{"env", "prod", "shop/api", "set", "LOG=debug"}, "  would change LOG in shop/api\n"},
      {{"env", "prod", "shop/api", "set", "LOG=info"}, "  would leave the environment of shop/api as it is\n"},
      {{"env", "prod", "shop/api", "unset", "TOKEN"}, "  would remove TOKEN from shop/api\n"},
      {{"env", "prod", "shop/api", "--file", "@web.env"},
       "  would add A to shop/api\n  would remove LOG from shop/api\n  would remove TOKEN from shop/api\n"},
      {{"deploy", "prod", "--file", "@compose.yml", "--name", "shop2", "--project", "fresh", "--set", "PASS=x",
        "--domain", "shop.example.com", "--service", "web", "--port", "80", "--wait"},
       "  would POST project.create {\"description\":\"created by vantorel\",\"name\":\"fresh\"}\n"
       "  would POST compose.create {\"composeType\":\"docker-compose\",\"environmentId\":\"(new environment)\","
       "\"name\":\"shop2\",\"sourceType\":\"raw\"}\n"
       "  would POST compose.update {\"composeFile\":\"services: {}\\n\",\"composeId\":\"(new compose)\","
       "\"env\":\"PASS=***\",\"sourceType\":\"raw\"}\n"
       "  would POST domain.create {\"certificateType\":\"letsencrypt\",\"composeId\":\"(new compose)\","
       "\"domainType\":\"compose\",\"host\":\"shop.example.com\",\"https\":true,\"path\":\"/\",\"port\":80,"
       "\"serviceName\":\"web\",\"stripPath\":false}\n"
       "  would POST compose.deploy {\"composeId\":\"(new compose)\",\"title\":\"vantorel deploy\"}\n"
       "  would wait for the new deployment of fresh/shop2\n"},
      {{"domain", "add", "prod", "shop/api", "--host", "new.example.com", "--port", "3000"},
       "  would POST domain.create {\"applicationId\":\"a1\",\"certificateType\":\"letsencrypt\","
       "\"domainType\":\"application\",\"host\":\"new.example.com\",\"https\":true,\"path\":\"/\",\"port\":3000,"
       "\"stripPath\":false}\n"},
      {{"domain", "rm", "prod", "api.example.com"}, "  would POST domain.delete {\"domainId\":\"dm1\"}\n"},
            {{"cert", "rm", "prod", "shop"}, "  would POST certificates.remove {\"certificateId\":\"ce1\"}\n"},
      {{"traefik", "set", "prod", "middleware", "--from", "@mw.yml"},
       "  would save the previous content to traefik-prod-middleware-NOW.bak\n"
       "  would POST settings.updateMiddlewareTraefikConfig {\"traefikConfig\":\"new: 2\\n\"}\n"},
      {{"traefik", "reload", "prod"}, "  would POST settings.reloadTraefik {}\n"},
      {{"update", "prod"},
       "  would POST settings.updateServer {}\n"
       "CURRENT  LATEST   AVAILABLE  ACTION\n"
       "v0.30.1  v0.30.2  true       update planned (dry run)\n"},
      {{"member", "invite", "prod", "ann@example.com", "--role", "admin"},
       "  would POST auth/organization/invite-member {\"email\":\"ann@example.com\",\"organizationId\":\"o1\",\"role\":\"admin\"}\n"},
      {{"member", "rm", "prod", "U1"}, "  would POST user.remove {\"userId\":\"U1\"}\n"},
      {{"member", "uninvite", "prod", "I1"}, "  would POST organization.removeInvitation {\"invitationId\":\"I1\"}\n"},
      {{"apikey", "create", "prod", "ci", "--days", "30"},
       "  would POST user.createApiKey {\"expiresIn\":2592000,\"metadata\":{\"organizationId\":\"o1\"},\"name\":\"ci\","
       "\"rateLimitEnabled\":false}\n"},
      {{"apikey", "rm", "prod", "K1"}, "  would POST user.deleteApiKey {\"apiKeyId\":\"K1\"}\n"},
      {{"backup", "prod", "--download", "got"},
       "  would POST backup.create {\"database\":\"dokploy\",\"databaseType\":\"web-server\",\"destinationId\":\"d1\","
       "\"enabled\":false,\"keepLatestCount\":5,\"prefix\":\"dokploy-web-server\",\"schedule\":\"0 0 * * *\","
       "\"userId\":\"u1\"}\n"
       "  would POST backup.manualBackupWebServer {\"backupId\":\"(new backup)\"}\n"
       "  would download the new backup file under \"b/dokploy-web-server/\" to got\n"},
      {{"dbbackup", "create", "prod", "shop/db"},
       "  would POST backup.create {\"database\":\"shop\",\"databaseType\":\"postgres\",\"destinationId\":\"d1\","
       "\"enabled\":true,\"keepLatestCount\":7,\"postgresId\":\"pg1\",\"prefix\":\"db\",\"schedule\":\"0 2 * * *\"}\n"},
      {{"dbbackup", "run", "prod", "shop/db"}, "  would POST backup.manualBackupPostgres {\"backupId\":\"k1\"}\n"},
      {{"dbbackup", "set", "prod", "k1", "--enable", "false"},
       "  would POST backup.update {\"backupId\":\"k1\",\"database\":\"\",\"databaseType\":null,\"destinationId\":\"\","
       "\"enabled\":false,\"keepLatestCount\":null,\"metadata\":null,\"prefix\":\"\",\"schedule\":\"\","
       "\"serviceName\":null}\n"},
      {{"dbbackup", "rm", "prod", "k1"}, "  would POST backup.remove {\"backupId\":\"k1\"}\n"},
  };
  // A new World for each case gives it an empty request log and folder, so a change or a file
  // found below can only come from this one run.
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
    std::string out = r.out;
    // The name of the planned proxy backup contains digits that differ from run to run. Replacing
    // them with NOW lets the text be compared exactly: "middleware-123.bak" becomes
    // "middleware-NOW.bak". Output without such a name is left alone.
    std::smatch stamp;
    if (std::regex_search(out, stamp, std::regex("middleware-[0-9]+\\.bak")))
      out.replace(stamp.position(), stamp.length(), "middleware-NOW.bak");
    // The whole output is compared, not searched, so a result line printed beside the plan or a
    // value left unmasked fails the case.
    EXPECT_EQ(out, w.heading() + c.out) << label;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.status, 0) << label;
    // Comparing with an empty list, rather than asking whether it is empty, makes a failure print
    // the requests that went out.
    EXPECT_EQ(w.changes(), std::vector<std::string>{}) << label;
    // Nothing was written to local disk: no download, no proxy backup.
    EXPECT_FALSE(std::filesystem::exists(w.box.dir() + "/got")) << label;
    // "traefik set" names a .bak file in its plan; this makes sure that it was named and not
    // written to the sandbox folder.
    for (const auto& entry : std::filesystem::directory_iterator(w.box.dir()))
      EXPECT_NE(entry.path().extension(), ".bak") << label;
  }
}

TEST(DryRun, TheUploadedKeyIsMasked) {
  World w;
  // The key is new on each run, so the plan can't be compared as fixed text; the checks below look
  // for parts of it.
  const std::string key = fake::newKey(fake::KeyKind::EC);
  fake::RunResult r = w.box.run({"cert", "add", "prod", "shop", "--cert",
                                 w.box.writeFile("cert.pem", fake::newCert(key, {})), "--key",
                                 w.box.writeFile("key.pem", key), "--dry-run"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The plan has to be there first, or the search for leaked key text would pass on empty output.
  EXPECT_NE(r.out.find("  would POST certificates.create {"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"privateKey\":\"***\""), std::string::npos) << r.out;
  // These words stand in the header of a PEM private key, so the search finds the key in whatever
  // field it might be printed. The certificate's own header doesn't contain them.
  EXPECT_EQ(r.out.find("PRIVATE KEY"), std::string::npos) << r.out;
  EXPECT_EQ(w.changes(), std::vector<std::string>{});
}

// A dry run of env names the keys it would change, never a value, old or
// new, and sends only the reads; JSON mode records each key.
TEST(DryRun, EnvNamesTheKeysItWouldChangeAndNoValue) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // after the heading
  };
  // The values here and in the panel's reply below share the marker s3cr3t, so one search covers
  // old and new values alike. In the last case TOKEN is given before LOG, yet LOG is recorded
  // first: the order of the arguments is not the order of the records.
  const std::vector<Case> cases = {
      {{"env", "prod", "shop/api", "set", "LOG=s3cr3t-new", "NEW=s3cr3t-add", "--dry-run"},
       "  would change LOG in shop/api\n  would add NEW to shop/api\n"},
      {{"env", "prod", "shop/api", "set", "LOG=s3cr3t-new", "--dry-run", "--json"},
       "[\n  {\n    \"key\": \"LOG\",\n    \"panel\": \"prod\",\n    \"service\": \"shop/api\",\n"
       "    \"would\": \"change\"\n  }\n]\n"},
      {{"env", "prod", "shop/api", "unset", "TOKEN", "LOG", "--dry-run", "--json"},
       "[\n  {\n    \"key\": \"LOG\",\n    \"panel\": \"prod\",\n    \"service\": \"shop/api\",\n"
       "    \"would\": \"remove\"\n  },\n  {\n    \"key\": \"TOKEN\",\n    \"panel\": \"prod\",\n"
       "    \"service\": \"shop/api\",\n    \"would\": \"remove\"\n  }\n]\n"},
  };
  for (const auto& c : cases) {
    World w;
    // Replaces the environment World sets up, whose values lack the marker; with those, a printed
    // old value would go unnoticed.
    w.panel.on("application.one", fake::ok({{"env", "LOG=s3cr3t-old\nTOKEN=s3cr3t-t0p"}, {"domains", json::array()}}));
    fake::RunResult r = w.box.run(c.args);
    const std::string label = ::testing::PrintToString(c.args);
    // The mode is read from the last word, so --json has to stay at the end of a case. Text mode
    // begins with the panel's heading, and JSON mode prints the array alone.
    const bool jsonMode = c.args.back() == "--json";
    EXPECT_EQ(r.out, (jsonMode ? "" : w.heading()) + c.out) << label;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.status, 0) << label;
    // Standard error is searched as well, since a value in a message there would be just as
    // visible.
    EXPECT_EQ((r.out + r.err).find("s3cr3t"), std::string::npos) << label;
    EXPECT_EQ(w.changes(), std::vector<std::string>{}) << label;
    if (jsonMode) {
      // With exceptions switched off, bad JSON gives a discarded value, so the failure is reported
      // with its label instead of ending the test.
      EXPECT_FALSE(json::parse(r.out, nullptr, false).is_discarded()) << label;
    }
  }
}

// --wait and --follow under --dry-run say what they would wait for and end
// at once with status 0: at most the one read that tells the new deployment
// apart goes out, no polling.
TEST(DryRun, WaitsAndFollowsEndAtOnce) {
  // The large time limits keep a run that did wait from ending early and passing by chance.
  // World's deployment lists stay empty, so such a run would never see the deployment it waits
  // for.
  const std::vector<std::vector<std::string>> cases = {
      {"svc", "deploy", "prod", "shop/api", "--wait", "--follow"},
      {"svc", "redeploy", "prod", "shop/web", "--wait", "--follow", "--timeout", "100000"},
      {"svc", "deploy", "prod", "shop/api", "--wait", "--timeout", "100000"},
      {"deploy", "prod", "--file", "@compose.yml", "--name", "shop2", "--wait", "--timeout", "100000"},
  };
  for (const auto& c : cases) {
    World w;
    std::vector<std::string> args;
    // The compose file has to lie in this case's own sandbox, so its path is filled in here.
    for (const std::string& word : c)
      args.push_back(word == "@compose.yml" ? w.box.writeFile("compose.yml", "services: {}\n") : word);
    args.push_back("--dry-run");
    fake::RunResult r = w.box.run(args);
    const std::string label = ::testing::PrintToString(c);
    EXPECT_EQ(r.status, 0) << label << r.err;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_NE(r.out.find("  would wait for the new deployment of "), std::string::npos) << label << r.out;
    // Applications and compose services have separate deployment lists, so the calls to both are
    // added up. None at all is fine too, as a service that is yet to be created has no earlier
    // deployments; a second call would mean polling.
    EXPECT_LE(w.panel.calls("deployment.all").size() + w.panel.calls("deployment.allByCompose").size(), 1u)
        << label;
    EXPECT_EQ(w.changes(), std::vector<std::string>{}) << label;
  }
}

TEST(DryRun, JSONRecordsThePlan) {
  World w;
  fake::RunResult r = w.box.run({"svc", "stop", "prod", "shop/api", "--dry-run", "--json"});
  // The plan is a string inside the record, not a nested object, so the quotes of its own JSON are
  // escaped once more. The panel's heading is left out, as it would break the array.
  EXPECT_EQ(r.out,
            "[\n  {\n    \"panel\": \"prod\",\n    \"result\": \"would POST application.stop "
            "{\\\"applicationId\\\":\\\"a1\\\"}\"\n  }\n]\n");
  EXPECT_EQ(w.changes(), std::vector<std::string>{});
}

}  // namespace

namespace {

TEST(DryRun, StorageIsReadButNeitherWrittenNorDownloaded) {
  REQUIRE_OBJECT_STORE();
  struct Case {
    std::vector<std::string> args;
    std::string out;  // after the heading
  };
  // The two commands name their targets differently. Both drop the "db/" folder and add the
  // panel's name: the copy as a folder, "prod/one.sql.gz", the download as a prefix,
  // "prod-one.sql.gz".
  const std::vector<Case> cases = {
      {{"dbbackup", "copy", "prod", "--search", "db/"},
       "  would copy \"backups/db/one.sql.gz\" to \"mirror/prod/one.sql.gz\"\n"},
      {{"dbbackup", "download", "prod", "--search", "db/", "--download", "got"},
       "  would download \"backups/db/one.sql.gz\" to got/prod-one.sql.gz\n"},
  };
  for (const auto& c : cases) {
    // Each case gets its own store contents, so an object found in the mirror can't be left over
    // from the case before.
    backup_test::Stage s;
    s.destinations({backup_test::destination("d1", "main", s.http())});
    // The plan can name this object only if the store was really listed, which is the read a dry
    // run still makes.
    s.store->put("backups", "db/one.sql.gz", "one");
    s.mirrorEnv();
    std::vector<std::string> args = c.args;
    args.push_back("--dry-run");
    fake::RunResult r = s.box.run(args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, s.heading() + c.out) << label;
    EXPECT_EQ(r.status, 0) << label;
    // The copy must leave the mirror bucket empty, and the download must not even create its
    // folder.
    EXPECT_TRUE(s.store->keys("mirror").empty()) << label;
    EXPECT_FALSE(std::filesystem::exists(s.box.dir() + "/got")) << label;
    // Listing the store needs credentials, so both streams are checked for them.
    backup_test::expectNoSecret(r.out + r.err);
  }
}

}  // namespace
