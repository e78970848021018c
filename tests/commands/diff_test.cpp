// The diff command end to end: two document files (a table of changes and
// what diff says of each), --env, --json, files it cannot read, sealed
// secrets, and a file against a project of the fake panel.
#include <gtest/gtest.h>

#include "commands/export_fixture.h"

namespace {

using json = nlohmann::json;
using namespace exported;

// The document both sides of most cases start from.
const std::string kBase = R"(format: 1
panel:
  version: v0.30.2
project:
  description: the shop
  env: []
  environments:
    - env:
        - REGION=eu
      name: production
      services:
        - branch: main
          domains:
            - host: api.example.com
              path: /
              port: 3000
          env:
            - LOG=info
            - TOKEN=!secret
            - KEEP=same
          kind: application
          name: api
        - databasePassword: "!secret"
          kind: postgres
          name: db
    - env: []
      name: staging
      services:
        - composeFile: |
            services: {}
          kind: compose
          name: web
  name: shop
)";

// One replacement of a text in a document.
struct Edit {
  std::string from, to;
};

// `text` with `edits` made, each of a text that must be there.
std::string edited(std::string text, const std::vector<Edit>& edits) {
  // Edits are made in order, and each replaces the first occurrence only. A later edit searches
  // the text that the earlier ones have already changed.
  for (const Edit& e : edits) {
    const size_t at = text.find(e.from);
    // A missing text fails the test without stopping it, so the check below is needed: replace
    // would throw if it were given npos as a position.
    EXPECT_NE(at, std::string::npos) << e.from;
    if (at != std::string::npos)
      text.replace(at, e.from.size(), e.to);
  }
  return text;
}

// Shared by the cases that need one plain, non-secret change. The text occurs once in kBase, in
// the application api, so it yields exactly one line of output.
const Edit kDevBranch = {"branch: main", "branch: dev"};

TEST(DiffCommand, DifferencesOfTwoFiles) {
  struct Case {
    std::string name;
    std::vector<Edit> a, b;           // made to kBase for side A and side B
    std::vector<std::string> options;
    std::string out;
    // Exit status of diff: 0 for no differences and 1 for at least one. The tests further down
    // expect 2 when a side cannot be read.
    int status;
  };
  // A value hidden on one side cannot be compared and counts as equal. A secret member in the
  // clear on both sides is compared, but reported as "value differs" without its text. Domains are
  // matched by host and path, so a new port is a change of api.example.com/, not a removal and an
  // addition. Edits of "\"!secret\"" include the quotes and so hit the database password, not the
  // unquoted TOKEN. Taking out staging's one service also needs an explicit empty list in its
  // place.
  const std::vector<Case> cases = {
      {"identical", {}, {}, {}, "no differences\n", 0},
      {"a member changed", {}, {kDevBranch}, {}, "~ production/api: branch \"main\" -> \"dev\"\n", 1},
      {"a member set on one side", {}, {{"kind: postgres", "externalPort: 5433\n          kind: postgres"}}, {},
       "~ production/db: externalPort none -> 5433\n", 1},
      {"an env key added", {}, {{"- KEEP=same", "- KEEP=same\n            - NEW=1"}}, {},
       "~ production/api: env + NEW\n", 1},
      {"an env key removed", {}, {{"            - LOG=info\n", ""}}, {}, "~ production/api: env - LOG\n", 1},
      {"an env value changed in the clear", {}, {{"LOG=info", "LOG=debug"}}, {},
       "~ production/api: env LOG \"info\" -> \"debug\"\n", 1},
      {"an env value hidden on one side", {}, {{"TOKEN=!secret", "TOKEN=tok-1"}}, {}, "no differences\n", 0},
      {"an env value of an environment", {}, {{"REGION=eu", "REGION=us"}}, {},
       "~ production: env REGION \"eu\" -> \"us\"\n", 1},
      {"a secret member hidden on one side", {}, {{"\"!secret\"", "pw-1"}}, {}, "no differences\n", 0},
      {"a secret member in the clear on both", {{"\"!secret\"", "pw-1"}}, {{"\"!secret\"", "pw-2"}}, {},
       "~ production/db: databasePassword value differs\n", 1},
      {"a domain added", {},
       {{"              port: 3000\n",
         "              port: 3000\n"
         "            - host: www.example.com\n              path: /\n              port: 80\n"}},
       {}, "~ production/api: domains + www.example.com/\n", 1},
      {"a domain changed", {}, {{"port: 3000", "port: 4000"}}, {},
       "~ production/api: domains api.example.com/: port 3000 -> 4000\n", 1},
      {"a service only in B", {},
       {{"    - env: []\n      name: staging",
         "        - kind: redis\n          name: cache\n    - env: []\n      name: staging"}},
       {}, "+ production/cache (redis)\n", 1},
      {"a service only in A", {},
       {{"        - composeFile: |\n            services: {}\n          kind: compose\n          name: web\n", ""},
        {"      services:\n  name", "      services: []\n  name"}},
       {}, "- staging/web (compose)\n", 1},
      {"only the project's name", {}, {{"  name: shop\n", "  name: shop-copy\n"}}, {}, "no differences\n", 0},
      {"the panel's version", {}, {{"v0.30.2", "v0.31.0"}}, {}, "no differences\n", 0},
      {"several", {}, {kDevBranch, {"LOG=info", "LOG=debug"}, {"description: the shop", "description: a shop"}}, {},
       "~ project: description \"the shop\" -> \"a shop\"\n~ production/api: branch \"main\" -> \"dev\"\n"
       "~ production/api: env LOG \"info\" -> \"debug\"\n", 1},
      {"--env leaves the others out", {}, {kDevBranch}, {"--env", "staging"}, "no differences\n", 0},
      {"--env compares its own", {}, {kDevBranch}, {"--env", "production"},
       "~ production/api: branch \"main\" -> \"dev\"\n", 1},
  };
  for (const Case& c : cases) {
    // A sandbox per case, since each case writes its own a.yaml and b.yaml.
    fake::Sandbox box;
    // The order of the arguments gives the direction: the first file is the old side, so a service
    // found only in the second is printed with "+".
    std::vector<std::string> args = {"diff", box.writeFile("a.yaml", edited(kBase, c.a)),
                                     box.writeFile("b.yaml", edited(kBase, c.b))};
    args.insert(args.end(), c.options.begin(), c.options.end());
    fake::RunResult r = box.run(args);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    // Applied to every case, also those that put secrets into the files in the clear: none of the
    // three values may reach the output.
    for (const char* secret : {"tok-1", "pw-1", "pw-2"})
      EXPECT_EQ(r.out.find(secret), std::string::npos) << c.name;
  }
}

TEST(DiffCommand, JSONRecords) {
  fake::Sandbox box;
  const std::string a = box.writeFile("a.yaml", kBase);
  // Side B is JSON while side A is YAML, so the comparison cannot depend on the notation. B
  // changes the branch, empties the domains and leaves out db, staging and the panel block. The
  // empty domain list is spelled json::array() because empty braces would make a null.
  const std::string b = box.writeFile("b.json",
                                      json{{"format", 1},
                                           {"project",
                                            {{"description", "the shop"},
                                             {"environments",
                                              {{{"name", "production"},
                                                {"env", {"REGION=eu"}},
                                                {"services",
                                                 {{{"kind", "application"},
                                                   {"name", "api"},
                                                   {"branch", "dev"},
                                                   {"env", {"LOG=info", "TOKEN=!secret", "KEEP=same"}},
                                                   {"domains", json::array()}}}}}}}}}}
                                          .dump(2));
  fake::RunResult r = box.run({"diff", a, b, "--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  // With files on both sides the panel name is empty. A record about a whole service or
  // environment has an empty field. Leaving out staging gives one record for the environment and
  // none for the service web inside it. The missing panel block gives no record at all.
  const json expected = {
      {{"panel", ""}, {"service", "production/api"}, {"action", "change"}, {"field", "branch"},
       {"result", "branch \"main\" -> \"dev\""}},
      {{"panel", ""}, {"service", "production/api"}, {"action", "remove"}, {"field", "domains"},
       {"result", "domains - api.example.com/"}},
      {{"panel", ""}, {"service", "production/db"}, {"action", "remove"}, {"field", ""},
       {"result", "- production/db (postgres)"}},
      {{"panel", ""}, {"service", "staging"}, {"action", "remove"}, {"field", ""}, {"result", "- staging"}},
  };
  // Compared as parsed values, so key order and spacing do not matter here, but the order of the
  // records does.
  EXPECT_EQ(json::parse(r.out), expected) << r.out;

  // Without differences the output is still a valid JSON document, an empty array, and the status
  // is that of the plain form.
  fake::RunResult same = box.run({"diff", a, a, "--json"});
  EXPECT_EQ(same.out, "[]\n");
  EXPECT_EQ(same.status, 0);
}

TEST(DiffCommand, FilesItCannotRead) {
  struct Case {
    std::string name;
    std::string text;  // of side A; "" for no file at all
    std::string err;   // after "error: " and the path of A
  };
  const std::vector<Case> cases = {
      {"no file", "", ""},
      {"malformed YAML", "format: 1\nproject:\n  name: [shop\n  environments: []\n",
       ": line 4: end of sequence flow not found"},
      {"malformed JSON", "{\"format\": 1,", ": parse error at line 1, column 14: "},
      {"a secret in malformed JSON", "{\"format\": 1, \"project\": {\"password\": \"pw-7\x01\"}}",
       ": parse error at line 1, column 44: syntax error while parsing value - invalid string: control character "
       "U+0001 (SOH) must be escaped to \\u0001\n"},
      {"a key twice", "format: 1\nformat: 1\n", ": line 2: key format given twice"},
      {"an unknown format", edited(kBase, {{"format: 1", "format: 2"}}),
       ": unknown format 2 (this vantorel reads format 1)"},
      {"no format", "project: {}\n", ": not a project document (no format)"},
      {"no project", "format: 1\n", ": not a project document (no project)"},
      {"an unknown environment", kBase, ": no environment \"dev\""},
  };
  for (const Case& c : cases) {
    fake::Sandbox box;
    // An empty text means that the file is never written: the path lies in the sandbox's
    // directory, but nothing exists there.
    const std::string a = c.text.empty() ? box.dir() + "/none.yaml" : box.writeFile("a.yaml", c.text);
    std::vector<std::string> args = {"diff", a, box.writeFile("b.yaml", kBase)};
    // The extra option is tied to the case by its name, so renaming the case means changing this
    // line as well.
    if (c.name == "an unknown environment")
      args.insert(args.end(), {"--env", "dev"});
    fake::RunResult r = box.run(args);
    // A missing file is reported as "open PATH: " and a reason, whereas a file that was read but
    // rejected has its path first and the complaint after it.
    const std::string err = c.text.empty() ? "error: open " + a + ": " : "error: " + a + c.err;
    // Compares the beginning only, because what follows can be the wording of the operating system
    // or of the parser.
    EXPECT_EQ(r.err.substr(0, err.size()), err) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.status, 2) << c.name;
  }
}

TEST(DiffCommand, SealedSecretsNeedThePassphrase) {
  ExportPanel f;
  const std::string pass = "correct horse";
  f.box.setEnv("VANTOREL_PASSPHRASE", pass);
  // Writes what export prints at this moment, so the result depends on the passphrase in the
  // environment and on the panel's current answers. The order of the steps below therefore
  // matters.
  auto exportOf = [&f](const std::string& file) {
    return f.box.writeFile(file, f.box.run({"export", "prod", "shop", "--with-secrets"}).out);
  };
  // Exported while the passphrase is set, which seals the secrets. The next export comes after it
  // has been removed and holds them in the clear.
  const std::string sealed = exportOf("sealed.yaml");
  f.box.unsetEnv("VANTOREL_PASSPHRASE");
  const std::string clear = exportOf("clear.yaml");
  const std::string hidden = f.box.writeFile("hidden.yaml", kGolden);
  // Only TOKEN gets a new value. The database URL and the comment line are repeated as they were,
  // so that a comparison with this export yields a single difference.
  json changed = application();
  changed["env"] = "DATABASE_URL=postgres://u:db-pass-9@db/shop\n# comment stays\nTOKEN=tok-5";
  // Replaces the panel's answer, so it has to come after the two exports that record the original
  // state.
  f.panel.on("application.one", fake::ok(changed));
  const std::string other = exportOf("other.yaml");

  // Sealed values must be opened even though the other side merely hides them, so without a
  // passphrase the comparison fails. The message names the first sealed entry, SHARED in the
  // project's env.
  fake::RunResult locked = f.box.run({"diff", hidden, sealed});
  EXPECT_EQ(locked.err, "error: " + sealed + ": project env SHARED is sealed: set VANTOREL_PASSPHRASE to open it\n");
  EXPECT_EQ(locked.status, 2);

  f.box.setEnv("VANTOREL_PASSPHRASE", "wrong");
  // A wrong passphrase has its own message, distinct from a missing one, and also ends with status
  // 2.
  fake::RunResult wrong = f.box.run({"diff", hidden, sealed});
  EXPECT_EQ(wrong.err, "error: " + sealed + ": project env SHARED: wrong passphrase\n");
  EXPECT_EQ(wrong.status, 2);

  f.box.setEnv("VANTOREL_PASSPHRASE", pass);
  struct Case {
    std::string a, b, out;
    int status;
  };
  // What is shown depends on how the file held the value. If one side was sealed, the difference
  // is reported without the text; if both files have it in the clear, both values are printed. The
  // two-line token appears with its newline escaped, so a difference stays on one line.
  const std::vector<Case> cases = {
      {sealed, clear, "no differences\n", 0},
      {hidden, sealed, "no differences\n", 0},
      // Opened to compare, a sealed value is still not shown.
      {sealed, other, "~ production/api: env TOKEN value differs\n", 1},
      {clear, other, "~ production/api: env TOKEN \"tok-4\\n  more-of-token\" -> \"tok-5\"\n", 1},
  };
  for (const Case& c : cases) {
    fake::RunResult r = f.box.run({"diff", c.a, c.b});
    EXPECT_EQ(r.out, c.out) << c.a << " " << c.b;
    EXPECT_EQ(r.err, "") << c.a << " " << c.b;
    EXPECT_EQ(r.status, c.status) << c.a << " " << c.b;
  }
}

TEST(DiffCommand, AFileAgainstAPanel) {
  struct Case {
    std::string name;
    // Name of the panel procedure whose answer is replaced for this case; empty leaves the
    // fixture's answers as they are.
    std::string proc;  // answered with `reply` ("" for none)
    fake::Reply reply;
    // "FILE" stands for the golden document's file, "CLEAR" for the panel's
    // export with its secrets.
    std::vector<std::string> sides;
    std::string out, err;
    int status;
  };
  json devBranch = application();
  devBranch["branch"] = "dev";
  // Changes the first line of the two-line TOKEN and keeps its second line and the other entries,
  // so TOKEN is the one value that can differ.
  json newToken = application();
  newToken["env"] = "DATABASE_URL=postgres://u:db-pass-9@db/shop\n# comment stays\nTOKEN=tok-new\n  more-of-token";
  // A side written as PANEL:PROJECT is read from the live panel. "all" is refused, since one side
  // must stand for one panel. Failures on the panel's side give status 2, like an unreadable file,
  // and print nothing on standard output.
  const std::vector<Case> cases = {
      {"the panel's own export", "", {}, {"FILE", "prod:shop"}, "no differences\n", "", 0},
      {"its export with secrets", "", {}, {"CLEAR", "prod:shop"}, "no differences\n", "", 0},
      // The panel's secrets are compared, never shown.
      {"a changed secret on the panel", "application.one", fake::ok(newToken), {"CLEAR", "prod:shop"},
       "~ production/api: env TOKEN value differs\n", "", 1},
      {"the other way with secrets", "", {}, {"prod:shop", "CLEAR"}, "no differences\n", "", 0},
      {"the panel the other way", "", {}, {"prod:shop", "FILE"}, "no differences\n", "", 0},
      {"a change on the panel", "application.one", fake::ok(devBranch), {"FILE", "prod:shop"},
       "~ production/api: branch \"main\" -> \"dev\"\n", "", 1},
      {"an unknown panel", "", {}, {"FILE", "nope:shop"}, "", "error: unknown panel \"nope\"\n", 2},
      {"every panel", "", {}, {"FILE", "all:shop"}, "", "error: diff reads one panel per side: name it\n", 2},
      {"an unknown project", "", {}, {"FILE", "prod:nope"}, "", "error: prod: project \"nope\" not found\n", 2},
      {"a panel error", "application.one", fake::status(500, "{\"message\":\"boom\"}"), {"FILE", "prod:shop"}, "",
       "error: prod: application.one: ", 2},
  };
  for (const Case& c : cases) {
    ExportPanel f;
    const std::string file = f.box.writeFile("shop.yaml", kGolden);
    // Exported before the answer below is replaced, so the file keeps the original state and the
    // change exists only on the panel.
    const std::string clear = f.box.writeFile("clear.yaml", f.box.run({"export", "prod", "shop", "--with-secrets"}).out);
    if (!c.proc.empty())
      f.panel.on(c.proc, c.reply);
    std::vector<std::string> args = {"diff"};
    // The real paths are known only once the sandbox exists, so the two placeholders are swapped
    // here; all other sides go to the command as written.
    for (const std::string& side : c.sides)
      args.push_back(side == "FILE" ? file : side == "CLEAR" ? clear : side);
    fake::RunResult r = f.box.run(args);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.name << ": " << r.err;
    EXPECT_EQ(r.status, c.status) << c.name;
    // The file may hold tokens in the clear, but values read from a panel must not be printed. Two
    // files in the clear, by contrast, do show theirs in the test of sealed secrets.
    EXPECT_EQ(r.out.find("tok-"), std::string::npos) << c.name;
  }
}

TEST(DiffCommand, JSONNamesThePanelOfB) {
  ExportPanel f;
  json devBranch = application();
  devBranch["branch"] = "dev";
  f.panel.on("application.one", fake::ok(devBranch));
  // The panel is the second side here, and its name fills the "panel" member, which is empty when
  // both sides are files.
  fake::RunResult r = f.box.run({"diff", f.box.writeFile("shop.yaml", kGolden), "prod:shop", "--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(json::parse(r.out), json::parse(R"([{"action": "change", "field": "branch", "panel": "prod",
      "result": "branch \"main\" -> \"dev\"", "service": "production/api"}])"));
}

}  // namespace
