// The export command end to end: a project with two environments and
// services of several kinds against the fake panel, its YAML and JSON
// forms, the secrets hidden, shown and sealed, --out, --env, a project of
// an older panel without environments, and broken answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "commands/export_fixture.h"
#include "panel/project_file.h"
#include "panel/sealing.h"
#include "support/files.h"

namespace {

using json = nlohmann::json;
using namespace exported;

// Builds an ExportPanel for a test or table case, replaces single answers of its fake panel where
// needed, runs the export command in the sandbox, and checks the captured output, error text and
// exit status. Many tests also look at the calls the panel recorded, which shows what was read and
// not only what was printed. The expected YAML and the list of values that must stay hidden are
// shared between tests, so a change of the document's form touches several of them. Answers and
// environment variables must be set before the run they are meant for, and they stay set for later
// runs of the same fixture.
TEST(ExportCommand, WritesTheProjectAsYAML) {
  ExportPanel f;
  fake::RunResult first = f.box.run({"export", "prod", "shop"});
  EXPECT_EQ(first.out, kGolden);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);
  // Looks redundant after the comparison with kGolden, but still fails if somebody updates the
  // golden text with a secret in it.
  for (const std::string& secret : kSecrets)
    EXPECT_EQ(first.out.find(secret), std::string::npos) << secret;
  // The command line names the project "shop", yet the query carries p1: the name was resolved to
  // an id before the record was read.
  EXPECT_EQ(f.panel.calls("project.one").at(0).query, "projectId=p1");
  EXPECT_EQ(f.panel.calls("application.one").at(0).query, "applicationId=a1");
  EXPECT_EQ(f.panel.calls("postgres.one").at(0).query, "postgresId=pg1");
  // The panel lists networks one server at a time: its own, then each other.
  ASSERT_EQ(f.panel.calls("network.all").size(), 2u);
  // Index 1 exists only because the ASSERT above ends the test otherwise. This second call carries
  // the id of the other server.
  EXPECT_EQ(f.panel.calls("network.all").at(1).query, "serverId=s1");

  // A second export of the same project is the same bytes.
  fake::RunResult second = f.box.run({"export", "prod", "shop"});
  // Catches output that varies between runs, for example through an unstable order.
  EXPECT_EQ(second.out, first.out);
}

TEST(ExportCommand, ReadsBackAsItsModel) {
  ExportPanel f;
  // The golden document and the YAML and JSON forms of one with the secrets
  // in the clear each read back as the model that --json writes.
  const json hidden = json::parse(f.box.run({"export", "prod", "shop", "--json"}).out);
  // json::parse throws when the text is no JSON, so a failed run ends the test here and not in the
  // comparisons below.
  const json clear = json::parse(f.box.run({"export", "prod", "shop", "--json", "--with-secrets"}).out);
  struct Case {
    std::string name;
    std::string text;
    json model;
  };
  // Each form is paired with the model of its own secrecy: the first two with the hidden one, the
  // last two with the clear one. The last case also gives the two options in the opposite order to
  // the run that made `clear`, so their order must not matter.
  const std::vector<Case> cases = {
      {"golden.yaml", kGolden, hidden},
      {"hidden.json", f.box.run({"export", "prod", "shop", "--json"}).out, hidden},
      {"clear.yaml", f.box.run({"export", "prod", "shop", "--with-secrets"}).out, clear},
      {"clear.json", f.box.run({"export", "prod", "shop", "--with-secrets", "--json"}).out, clear},
  };
  for (const Case& c : cases) {
    // `err` tests true when reading failed. The document is compared as parsed JSON, so layout and
    // quoting play no part.
    auto [document, err] = vantorel::readDocument(c.text, c.name);
    EXPECT_FALSE(err) << c.name << ": " << err.text();
    EXPECT_EQ(document, c.model) << c.name;
  }
}

// The line of `text` that starts with `prefix` (after blanks), "" when none.
std::string lineStarting(const std::string& text, const std::string& prefix) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // A blank line gives npos and must be skipped first, since compare() throws for a start beyond
    // the end of the line. Only spaces are passed over, and a list dash counts as text: "password:
    // " does not match a line that reads "- password: ...".
    const size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos && line.compare(start, prefix.size(), prefix) == 0)
      return line.substr(start);
  }
  // The empty string doubles as "not found", so callers must check for it before cutting the
  // result.
  return "";
}

TEST(ExportCommand, SecretsShownInTheClearOrSealed) {
  ExportPanel f;
  fake::RunResult clear = f.box.run({"export", "prod", "shop", "--with-secrets"});
  EXPECT_EQ(clear.status, 0) << clear.err;
  // The value of TOKEN spans two lines and so shows up as two list items in the clear. The second
  // is quoted because it begins with blanks.
  const std::vector<std::string> clearLines = {
      "- DATABASE_URL=postgres://u:db-pass-9@db/shop", "- TOKEN=tok-4", "- \"  more-of-token\"",
      "- NPM_TOKEN=npm-5", "password: pull-pass-7", "- password: basic-pass-3", "databasePassword: pg-pass-1",
      "- SHARED=shared-6"};
  // The whole expected line serves as the prefix. A missing line then gives "", and a line with
  // anything after the value gives a longer text, so both fail.
  for (const std::string& line : clearLines)
    EXPECT_EQ(lineStarting(clear.out, line), line) << line;
  EXPECT_EQ(clear.out.find("!secret"), std::string::npos);
  // This token has to stay out even when secrets are asked for.
  EXPECT_EQ(clear.out.find("panel-made-token"), std::string::npos);

  const std::string pass = "correct horse";
  // Must come after the clear run: the same command seals its values once the passphrase is set.
  // It also stays set for the last run of this test.
  f.box.setEnv("VANTOREL_PASSPHRASE", pass);
  fake::RunResult sealed = f.box.run({"export", "prod", "shop", "--with-secrets"});
  EXPECT_EQ(sealed.status, 0) << sealed.err;
  for (const std::string& secret : kSecrets)
    EXPECT_EQ(sealed.out.find(secret), std::string::npos) << secret;
  EXPECT_EQ(sealed.out.find("!secret"), std::string::npos);
  struct Case {
    std::string prefix;  // the line up to the sealed value
    std::string plain;
  };
  // Sealed, the two-line TOKEN is one item again, and its line break and leading blanks must
  // survive the round trip.
  const std::vector<Case> cases = {{"- TOKEN=", "tok-4\n  more-of-token"},
                                   {"databasePassword: ", "pg-pass-1"},
                                   {"- password: ", "basic-pass-3"}};
  for (const Case& c : cases) {
    // Searching with "enc:" added proves that the value is sealed and not merely present.
    const std::string line = lineStarting(sealed.out, c.prefix + "enc:");
    // Has to be an ASSERT: substr() below would throw on an empty line.
    ASSERT_FALSE(line.empty()) << c.prefix << "\n" << sealed.out;
    // Only the prefix is cut off, so the "enc:" marker goes to unsealWith with the rest. For
    // "databasePassword: " that is substr(18).
    auto [plain, err] = vantorel::unsealWith(line.substr(c.prefix.size()), pass, vantorel::kSealCost);
    EXPECT_FALSE(err) << err.text();
    EXPECT_EQ(plain, c.plain);
  }
  // Without --with-secrets the passphrase changes nothing.
  EXPECT_EQ(f.box.run({"export", "prod", "shop"}).out, kGolden);
}

TEST(ExportCommand, OutWritesAPrivateFile) {
  ExportPanel f;
  const std::string fresh = f.box.dir() + "/shop.yaml";
  // A file that was there is replaced, and made private too.
  const std::string old = f.box.writeFile("old.yaml", "old\n");
  // Sets the mode explicitly so that the umask has no say. Were the file private from the start,
  // the check for 0600 would prove nothing about replacing it.
  ASSERT_EQ(chmod(old.c_str(), 0644), 0);
  for (const std::string& path : {fresh, old}) {
    fake::RunResult r = f.box.run({"export", "prod", "shop", "--out", path});
    // With --out the document goes to the file alone, and standard output stays empty.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fake::readFile(path), kGolden);
    EXPECT_EQ(fake::modeOf(path), 0600u) << path;
  }
  // A folder that does not exist is an error, and nothing is left behind.
  fake::RunResult r = f.box.run({"export", "prod", "shop", "--out", f.box.dir() + "/none/shop.yaml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error: prod: open "), std::string::npos) << r.err;
}

TEST(ExportCommand, JSONIsOneDocument) {
  ExportPanel f;
  fake::RunResult r = f.box.run({"export", "prod", "shop", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // parse() rejects text after the first value, so a stray message or a second document on
  // standard output fails here.
  const json document = json::parse(r.out);
  EXPECT_EQ(document["format"], 1);
  EXPECT_EQ(document["panel"]["version"], kVersion);
  EXPECT_EQ(document["project"]["environments"].size(), 2u);
  // Arrays compare in order, so this pins the sequence of the variables as well as the comment
  // kept between them. The two-line TOKEN is hidden as one item.
  EXPECT_EQ(document["project"]["environments"][0]["services"][0]["env"],
            json::array({"DATABASE_URL=!secret", "# comment stays", "TOKEN=!secret"}));
  for (const std::string& secret : kSecrets)
    EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
}

TEST(ExportCommand, EnvPicksOne) {
  struct Case {
    std::string env;
    std::vector<std::string> services;  // the names in the document
    std::vector<std::string> reads;     // the KIND.one procedures asked
  };
  const std::vector<Case> cases = {
      {"staging", {"web"}, {"compose.one"}},
      {"production", {"api", "db"}, {"application.one", "postgres.one"}},
  };
  for (const Case& c : cases) {
    // A new panel for each case starts the recorded calls at zero, which the counts below rely on.
    ExportPanel f;
    fake::RunResult r = f.box.run({"export", "prod", "shop", "--env", c.env, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    const json envs = json::parse(r.out)["project"]["environments"];
    // Guards the envs[0] below. A failure leaves the whole test, so later cases do not run.
    ASSERT_EQ(envs.size(), 1u) << c.env;
    EXPECT_EQ(envs[0]["name"], c.env);
    std::vector<std::string> names;
    for (const json& service : envs[0]["services"])
      names.push_back(service["name"]);
    EXPECT_EQ(names, c.services);
    // Goes through all three procedures, not just the expected ones. For staging, compose.one must
    // be asked once and the other two not at all, so services of other environments are not even
    // read.
    for (const char* proc : {"application.one", "compose.one", "postgres.one"}) {
      const bool asked = std::find(c.reads.begin(), c.reads.end(), proc) != c.reads.end();
      EXPECT_EQ(f.panel.calls(proc).size(), asked ? 1u : 0u) << c.env << " " << proc;
    }
  }
}

// The data volume the panel made for the database, named after its app
// name, is written relative to it: the golden with that one mount, and
// only the database's own volume in the relative form.
TEST(ExportCommand, ADatabasesOwnVolumeIsRelative) {
  ExportPanel f;
  json db = postgres();
  // The panel answers with /exports second, while the text expected below has it first: the order
  // of the output does not follow the panel's.
  db["mounts"] = json::array({{{"mountId", "m9"}, {"type", "volume"}, {"volumeName", "shop-db-q1-data"},
                               {"mountPath", "/var/lib/postgresql/data"}, {"serviceType", "postgres"},
                               {"postgresId", "pg1"}},
                              {{"mountId", "m10"}, {"type", "volume"}, {"volumeName", "shop-exports"},
                               {"mountPath", "/exports"}, {"serviceType", "postgres"}, {"postgresId", "pg1"}}});
  // Replaces the fixture's answer and therefore has to precede the run.
  f.panel.on("postgres.one", fake::ok(db));
  fake::RunResult r = f.box.run({"export", "prod", "shop"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string golden = kGolden;
  // The kind line is part of the search text so that the database's empty mounts are replaced and
  // not those of another service. If the golden no longer holds this text, find() gives npos and
  // replace() throws.
  const std::string none = "          kind: postgres\n          mounts: []\n";
  golden.replace(golden.find(none), none.size(),
                 "          kind: postgres\n"
                 "          mounts:\n"
                 "            - mountPath: /exports\n"
                 "              serviceType: postgres\n"
                 "              type: volume\n"
                 "              volumeName: shop-exports\n"
                 "            - mountPath: /var/lib/postgresql/data\n"
                 "              serviceType: postgres\n"
                 "              type: volume\n"
                 "              volumeName: \"{appName}-data\"\n");
  EXPECT_EQ(r.out, golden);
}

TEST(ExportCommand, ProjectWithoutEnvironmentsIsProduction) {
  ExportPanel f;
  f.panel.on("settings.getDokployVersion", fake::ok("v0.24.12"));
  // Services hang directly on the project here, with no environments key. The lists carry just ids
  // and names, and the database's other fields come from mysql.one below.
  json legacy = {{"projectId", "p1"},
                 {"name", "shop"},
                 {"description", "old shop"},
                 {"env", ""},
                 {"applications", json::array({{{"applicationId", "a1"}, {"name", "api"}}})},
                 {"mysql", json::array({{{"mysqlId", "my1"}, {"name", "olddb"}}})}};
  f.panel.on("project.one", fake::ok(legacy));
  f.panel.on("mysql.one", fake::ok({{"mysqlId", "my1"},
                                     {"name", "olddb"},
                                     {"projectId", "p1"},
                                     {"databaseName", "old"},
                                     {"databaseUser", "old"},
                                     {"databasePassword", "my-pass-2"},
                                     {"databaseRootPassword", "my-root-8"},
                                     {"dockerImage", "mysql:8"}}));
  fake::RunResult r = f.box.run({"export", "prod", "shop"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Compares everything before the services. The project's empty env leaves no line between
  // description and environments. Should "services:" be missing, find() gives npos, the whole
  // output is compared and the check fails.
  EXPECT_EQ(r.out.substr(0, r.out.find("      services:")),
            "format: 1\n"
            "panel:\n"
            "  version: v0.24.12\n"
            "project:\n"
            "  description: old shop\n"
            "  environments:\n"
            "    - name: production\n");
  EXPECT_NE(r.out.find("          databaseRootPassword: \"!secret\"\n          databaseUser: old\n"
                       "          dockerImage: mysql:8\n          kind: mysql\n          name: olddb\n"),
            std::string::npos)
      << r.out;
  // Both passwords of the record, my-pass-2 and my-root-8, begin with "my-", so one search covers
  // them.
  EXPECT_EQ(r.out.find("my-"), std::string::npos);
  // The environment that the panel does not know can still be picked by name, with the same bytes
  // as a result.
  EXPECT_EQ(f.box.run({"export", "prod", "shop", "--env", "production"}).out, r.out);
}

TEST(ExportCommand, FailuresAreThePanels) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string proc;  // answered with `reply` ("" for none)
    fake::Reply reply;
    std::string err;
  };
  // The broken answers include two with status 200: text that is no JSON, and valid JSON of the
  // wrong kind. The last two cases leave the panel alone and fail through their arguments.
  const std::vector<Case> cases = {
      {"a broken service record", {"shop"}, "application.one", fake::status(200, "{not json"),
       "error: prod: application.one: "},
      {"a record that is no object", {"shop"}, "postgres.one", fake::ok(json::array()), "error: prod: postgres.one: "},
      {"a refused project", {"shop"}, "project.one", fake::status(500, "{\"message\":\"boom\"}"),
       "error: prod: project.one: "},
      {"a broken list of servers", {"shop"}, "server.all", fake::status(200, "<html>"), "error: prod: server.all: "},
      {"no such project", {"nope"}, "", {}, "error: prod: project \"nope\" not found\n"},
      {"no such environment", {"shop", "--env", "dev"}, "", {},
       "error: prod: project \"shop\" has no environment \"dev\"\n"},
  };
  for (const Case& c : cases) {
    ExportPanel f;
    if (!c.proc.empty())
      f.panel.on(c.proc, c.reply);
    std::vector<std::string> args = {"export", "prod"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    fake::RunResult r = f.box.run(args);
    // Nothing may be printed before a failure, even when it comes from a single service record: a
    // partial document could pass for a whole one.
    EXPECT_EQ(r.out, "") << c.name;
    // Compares only the beginning, since what follows the procedure's name differs with the cause.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.name << ": " << r.err;
    EXPECT_EQ(r.status, 1) << c.name;
  }
}

TEST(ExportCommand, ListsThePanelRefusesLeaveIds) {
  struct Case {
    std::string proc;
    fake::Reply reply;
    std::string line;  // in the document
  };
  // A refusal (403 or 404) is tolerated and the ids are written in place of names, whereas a
  // server.all that answers 200 with broken text fails the export in the test above.
  const std::vector<Case> cases = {
      {"server.all", fake::status(403, "{\"message\":\"forbidden\"}"), "          server: id:s1\n"},
      // Panels before networks (v0.24) know no network.all.
      {"network.all", fake::status(404, "{\"message\":\"Not found\",\"code\":\"NOT_FOUND\"}"),
       "          networks:\n            - id:nw1\n            - id:nw9\n"},
  };
  for (const Case& c : cases) {
    ExportPanel f;
    f.panel.on(c.proc, c.reply);
    fake::RunResult r = f.box.run({"export", "prod", "shop"});
    EXPECT_EQ(r.status, 0) << c.proc << ": " << r.err;
    // The expected lines include their indentation, so a match also pins how deep they are nested.
    EXPECT_NE(r.out.find(c.line), std::string::npos) << c.proc << "\n" << r.out;
  }
}

TEST(ExportCommand, NamesOnePanelAndOneProject) {
  ExportPanel f;
  fake::Panel second;
  // Registers a second panel so that "all" really stands for more than one.
  f.box.writePanels({{"prod", f.panel.url(), fake::kPanelKey}, {"staging", second.url(), fake::kPanelKey}});
  // Two ids share one name, which makes "shop" ambiguous although the panel itself is named.
  f.panel.seedProjects(json::array({{{"projectId", "p1"}, {"name", "shop"}}, {{"projectId", "p9"}, {"name", "shop"}}}));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"export", "all", "shop"}, "error: export reads one panel: name it\n"},
      {{"export"}, "error: export NAME [PROJ]\n"},
      {{"export", "prod", "shop"}, "error: prod: 2 projects are named \"shop\"\n"},
  };
  // The cases share one fixture on purpose: the two checks after the loop then speak for all three
  // runs.
  for (const Case& c : cases) {
    fake::RunResult r = f.box.run(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
  // Even "all" is refused before the second panel is contacted.
  EXPECT_TRUE(second.requests().empty());
  // The duplicate name is noticed from the list of projects, before either project's record is
  // read.
  EXPECT_TRUE(f.panel.calls("project.one").empty());
}

}  // namespace
