// The traefik command end to end: which procedure each target reaches, where
// the server selector goes, the backup written before a replacement.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "support/files.h"
#include "support/panel_fixture.h"

namespace {

using json = nlohmann::json;

using fake::RunResult;
using fake::Sandbox;

// Gives each of the four read procedures its own answer text, so the text a test sees in the
// output tells which procedure the command reached. The update procedures get no answer here; a
// test that sends a replacement sets them itself. Tests also call on() again for a procedure set
// here and rely on the later answer taking the place of this one.
struct Fixture : fake::PanelFixture {
  Fixture() {
    panel.on("settings.readTraefikConfig", fake::ok("main: yes\n"));
    panel.on("settings.readWebServerTraefikConfig", fake::ok("web: yes\n"));
    panel.on("settings.readMiddlewareTraefikConfig", fake::ok("middleware: yes\n"));
    panel.on("settings.readTraefikFile", fake::ok("file: yes\n"));
  }
};

// The "METHOD proc?query" of every request, in order.
std::vector<std::string> requestsOf(const fake::Panel& panel) {
  std::vector<std::string> out;
  // Cuts the first five characters of the path, so what is left is the procedure name, as in "GET
  // settings.readTraefikConfig". The query stays encoded as it was sent: the cases below expect
  // "path=%2Fetc..." and "serverId=S+1". The "?" is added only when there is a query.
  for (const auto& req : panel.requests())
    out.push_back(req.method + " " + req.path.substr(5) + (req.query.empty() ? "" : "?" + req.query));
  return out;
}

// The names of the files in `dir` that begin with "traefik-".
std::vector<std::string> backupsIn(const std::string& dir) {
  std::vector<std::string> names;
  // The iterator gives the entries in no particular order, hence the sort after the loop.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    // rfind with start position 0 can match only at the very beginning, so this is a "starts with"
    // test. Files such as new.yml and victim.txt, which the tests put in the same folder, are
    // passed over.
    if (name.rfind("traefik-", 0) == 0)
      names.push_back(name);
  }
  // The two-panel test depends on this order: "traefik-a_b-..." comes before "traefik-b-...".
  std::sort(names.begin(), names.end());
  return names;
}

// A path wins over a target named beside it, and an empty --path counts as none at all. The server
// selector reaches the panel only together with a path: "main --server S" sends a plain read,
// while "--path P --server S" adds serverId to the query. Target names are case sensitive, so
// "Main" is refused.
TEST(Traefik, GetReadsTheTargetOrThePath) {
  struct Case {
    std::vector<std::string> args;  // after "traefik get prod"
    // An empty list also means that the command must fail: the expected exit status is worked out
    // from it below.
    std::vector<std::string> requests;
    // The answers already end in a line break and the command adds one more, so "main: yes\n"
    // comes out as "main: yes\n\n".
    std::string out;  // after the heading
  };
  const std::vector<Case> cases = {
      {{"main"}, {"GET settings.readTraefikConfig"}, "main: yes\n\n"},
      {{"web"}, {"GET settings.readWebServerTraefikConfig"}, "web: yes\n\n"},
      {{"middleware"}, {"GET settings.readMiddlewareTraefikConfig"}, "middleware: yes\n\n"},
      {{"main", "--server", "S"}, {"GET settings.readTraefikConfig"}, "main: yes\n\n"},
      {{"--path", "/etc/dokploy/traefik/dynamic/app.yml"},
       {"GET settings.readTraefikFile?path=%2Fetc%2Fdokploy%2Ftraefik%2Fdynamic%2Fapp.yml"}, "file: yes\n\n"},
      {{"main", "--path", "P"}, {"GET settings.readTraefikFile?path=P"}, "file: yes\n\n"},
      {{"--path", "P", "--server", "S 1"}, {"GET settings.readTraefikFile?path=P&serverId=S+1"}, "file: yes\n\n"},
      {{"--path", "../up.yml"}, {"GET settings.readTraefikFile?path=..%2Fup.yml"}, "file: yes\n\n"},
      {{}, {}, "  error: pick main|web|middleware or --path FILE\n"},
      {{"Main"}, {}, "  error: pick main|web|middleware or --path FILE\n"},
      {{"main", "--path", ""}, {"GET settings.readTraefikConfig"}, "main: yes\n\n"},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, since the panel's request log grows with every run and is
    // compared as a whole.
    Fixture f;
    std::vector<std::string> args = {"traefik", "get", "prod"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = f.box.run(args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, f.heading() + c.out) << label;
    // Errors about the target are printed on standard output under the panel's heading, so
    // standard error stays empty in the failing cases too.
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.status, c.requests.empty() ? 1 : 0) << label;
    EXPECT_EQ(requestsOf(f.panel), c.requests) << label;
  }
}

// An answer that is a string is printed as it is; an object is printed as one line of JSON with
// its keys in order, so b and a come out as a and b. With --json the same text becomes the string
// member "content".
TEST(Traefik, ContentIsTheAnswerInCompactForm) {
  struct Case {
    fake::Reply answer;
    std::string text, content;  // content: the JSON member as written
  };
  const std::vector<Case> cases = {
      {fake::ok("a: <b> & c"), "a: <b> & c\n", R"("a: \u003cb\u003e \u0026 c")"},
      {fake::ok(json{{"b", 1}, {"a", "x"}}), "{\"a\":\"x\",\"b\":1}\n", R"("{\"a\":\"x\",\"b\":1}")"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.panel.on("settings.readTraefikConfig", c.answer);
    RunResult text = f.box.run({"traefik", "get", "prod", "main"});
    EXPECT_EQ(text.out, f.heading() + c.text) << c.content;
    RunResult js = f.box.run({"traefik", "get", "prod", "main", "--json"});
    // The line break that ends the plain text is not part of the content here. The members of the
    // record stand in alphabetical order, so content comes before panel.
    EXPECT_EQ(js.out, "[\n  {\n    \"content\": " + c.content + ",\n    \"panel\": \"prod\"\n  }\n]\n")
        << c.content;
    EXPECT_EQ(js.status, 0);
  }
  Fixture f;
  // A failed read shows the HTTP status with its reason, then the body of the answer, and makes
  // the exit status 1.
  f.panel.on("settings.readTraefikConfig", fake::status(500, "no file"));
  RunResult r = f.box.run({"traefik", "get", "prod", "main"});
  EXPECT_EQ(r.out, f.heading() + "  error: 500 Internal Server Error: no file\n");
  EXPECT_EQ(r.status, 1);
}

// A file the panel does not have reads as null (or an empty answer): get
// reports it, set writes it without a backup of nothing.
TEST(Traefik, MissingFileOnThePanel) {
  // The two ways an absent file can look: the JSON value null, and status 200 with an empty body.
  // Both must lead to the same results.
  for (const fake::Reply& missing : {fake::ok(nullptr), fake::status(200, "")}) {
    Fixture f;
    // Both read procedures need the answer, because the loop below asks once by target and once by
    // path, and the two go to different procedures.
    f.panel.on("settings.readTraefikConfig", missing);
    f.panel.on("settings.readTraefikFile", missing);
    f.panel.on("settings.updateTraefikConfig", fake::ok(true));
    for (const std::vector<std::string>& target : {std::vector<std::string>{"main"}, {"--path", "a.yml"}}) {
      std::vector<std::string> args = {"traefik", "get", "prod"};
      args.insert(args.end(), target.begin(), target.end());
      RunResult text = f.box.run(args);
      EXPECT_EQ(text.out, f.heading() + "  error: no such file on panel\n") << target[0];
      EXPECT_EQ(text.status, 1);
      // The same command line again with --json: the error moves into an "error" member of the
      // panel's record, the heading is gone, and the exit status is still 1.
      args.push_back("--json");
      RunResult js = f.box.run(args);
      EXPECT_EQ(js.out, "[\n  {\n    \"error\": \"no such file on panel\",\n    \"panel\": \"prod\"\n  }\n]\n");
      EXPECT_EQ(js.status, 1);
    }
    // writeFile returns the path of the new file, which then serves as the --from value.
    const std::string from = f.box.writeFile("new.yml", "entryPoints: {}\n");
    RunResult set = f.box.run({"traefik", "set", "prod", "main", "--from", from});
    EXPECT_EQ(set.out, f.heading() + "  traefik config updated (no previous file on panel)\n");
    EXPECT_EQ(set.status, 0);
    // With nothing read there is nothing to save, so no file beginning with "traefik-" may appear.
    EXPECT_TRUE(backupsIn(f.box.dir()).empty());
    // Must stop the test when it fails, because the next line takes element 0 of the same list.
    ASSERT_EQ(f.panel.calls("settings.updateTraefikConfig").size(), 1u);
    EXPECT_EQ(f.panel.calls("settings.updateTraefikConfig")[0].bodyJSON(), (json{{"traefikConfig", "entryPoints: {}\n"}}));
  }
}

// For each target: the current file is read, saved under a name made of panel, target and time,
// and only then replaced. The checks cover the order of the requests, the backup's name, content
// and mode, and the body of the replacement.
TEST(Traefik, SetBacksUpBeforeItSends) {
  struct Case {
    std::vector<std::string> args;  // after "traefik set prod", before --from
    // The target, then the path with each slash turned into an underscore. "main" with
    // "/etc/a.yml" gives "main_etc_a.yml", and "../../x.yml" gives ".._.._x.yml", so a path with
    // folders in it still makes a single file name in the sandbox folder.
    std::string middle;             // of the backup name
    std::string previous;           // the backup's content
    std::vector<std::string> requests;
    // The body of the last request, the update. The path and the server travel in the body here,
    // whereas the read before it carries them in the query. Without --path the server is left out,
    // as the "web" case shows.
    json body;
  };
  const std::vector<Case> cases = {
      {{"main"}, "main", "main: yes\n", {"GET settings.readTraefikConfig", "POST settings.updateTraefikConfig"},
       {{"traefikConfig", "new: <content>\n"}}},
      {{"web", "--server", "S"}, "web", "web: yes\n",
       {"GET settings.readWebServerTraefikConfig", "POST settings.updateWebServerTraefikConfig"},
       {{"traefikConfig", "new: <content>\n"}}},
      {{"middleware"}, "middleware", "middleware: yes\n",
       {"GET settings.readMiddlewareTraefikConfig", "POST settings.updateMiddlewareTraefikConfig"},
       {{"traefikConfig", "new: <content>\n"}}},
      {{"--path", "conf/app.yml"}, "conf_app.yml", "file: yes\n",
       {"GET settings.readTraefikFile?path=conf%2Fapp.yml", "POST settings.updateTraefikFile"},
       {{"path", "conf/app.yml"}, {"traefikConfig", "new: <content>\n"}}},
      {{"main", "--path", "/etc/a.yml", "--server", "S"}, "main_etc_a.yml", "file: yes\n",
       {"GET settings.readTraefikFile?path=%2Fetc%2Fa.yml&serverId=S", "POST settings.updateTraefikFile"},
       {{"path", "/etc/a.yml"}, {"serverId", "S"}, {"traefikConfig", "new: <content>\n"}}},
      {{"--path", "../../x.yml"}, ".._.._x.yml", "file: yes\n",
       {"GET settings.readTraefikFile?path=..%2F..%2Fx.yml", "POST settings.updateTraefikFile"},
       {{"path", "../../x.yml"}, {"traefikConfig", "new: <content>\n"}}},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Runs while the command is waiting for its answer, which is what lets it see the folder at
    // the moment of the replacement. It uses EXPECT because a failing ASSERT returns without a
    // value, which a function that must return a reply cannot do.
    f.panel.onCall("settings.updateTraefikConfig", [&](const fake::Recorded&) {
      // The backup is already on disk when the replacement arrives.
      EXPECT_EQ(backupsIn(f.box.dir()).size(), 1u);
      return fake::ok(true);
    });
    // These three just accept the replacement; in their cases the backup is examined after the
    // run.
    f.panel.on("settings.updateWebServerTraefikConfig", fake::ok(true));
    f.panel.on("settings.updateMiddlewareTraefikConfig", fake::ok(true));
    f.panel.on("settings.updateTraefikFile", fake::ok(true));
    const std::string from = f.box.writeFile("new.yml", "new: <content>\n");
    std::vector<std::string> args = {"traefik", "set", "prod"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--from", from});

    // The backup's name holds the time in whole seconds. Reading the clock on both sides of the
    // run gives the limits that the number in the name must fall between.
    const std::time_t before = std::time(nullptr);
    RunResult r = f.box.run(args);
    const std::time_t after = std::time(nullptr);
    const std::string label = c.middle;
    std::vector<std::string> backups = backupsIn(f.box.dir());
    ASSERT_EQ(backups.size(), 1u) << label;
    const std::string name = backups[0];
    const std::string prefix = "traefik-prod-" + c.middle + "-";
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    // Longer than prefix and ".bak" together, so at least one character is left for stoll, which
    // throws on empty text.
    ASSERT_TRUE(name.size() > prefix.size() + 4 && name.substr(name.size() - 4) == ".bak") << name;
    // Takes what lies between prefix and ".bak". For "traefik-prod-main-1700000000.bak" the prefix
    // has 18 characters and the name 32, so 32 - 18 - 4 leaves the ten digits.
    const long long seconds = std::stoll(name.substr(prefix.size(), name.size() - prefix.size() - 4));
    EXPECT_GE(seconds, before) << name;
    EXPECT_LE(seconds, after) << name;

    EXPECT_EQ(r.out, f.heading() + "  traefik config updated (previous saved to " + name + ")\n") << label;
    EXPECT_EQ(r.status, 0) << label;
    EXPECT_EQ(fake::readFile(f.box.dir() + "/" + name), c.previous) << label;
    struct stat st {};
    ASSERT_EQ(stat((f.box.dir() + "/" + name).c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: the backup may be read and
    // written by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << label;
    EXPECT_EQ(requestsOf(f.panel), c.requests) << label;
    // The update is the last request, so back() picks it and not the read.
    EXPECT_EQ(f.panel.requests().back().bodyJSON(), c.body) << label;
  }
}

// The cases follow the order of the checks: first --from, then the target, then the read, then the
// update. The first two fail without a request, a failed read leaves no backup, and a refused
// update leaves the backup that was already written.
TEST(Traefik, SetFailuresInTheirOrder) {
  struct Case {
    std::vector<std::string> args;  // after "traefik set prod"
    // The real path is known only once the sandbox exists, so the table holds a placeholder that
    // is swapped when the arguments are built.
    std::string error;              // after "  error: "; "FROM" stands for the --from path
    std::vector<std::string> requests;
    size_t backups;
  };
  // An empty --from is treated like a missing one. "web" without --from is a good target and still
  // gets the --from message.
  const std::vector<Case> cases = {
      {{"web"}, "traefik set ... --from FILE", {}, 0},
      {{"web", "--from", ""}, "traefik set ... --from FILE", {}, 0},
      {{"nope", "--from", "FROM"}, "pick main|web|middleware or --path FILE", {}, 0},
      {{"--from", "FROM"}, "pick main|web|middleware or --path FILE", {}, 0},
      {{"middleware", "--from", "FROM"}, "500 Internal Server Error: unreadable",
       {"GET settings.readMiddlewareTraefikConfig"}, 0},
      {{"main", "--from", "FROM"}, "400 Bad Request: invalid yaml",
       {"GET settings.readTraefikConfig", "POST settings.updateTraefikConfig"}, 1},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Of the reads only the middleware one is made to fail; "main" keeps the fixture's answer and
    // so gets as far as the refused update.
    f.panel.on("settings.readMiddlewareTraefikConfig", fake::status(500, "unreadable"));
    f.panel.on("settings.updateTraefikConfig", fake::status(400, "invalid yaml"));
    const std::string from = f.box.writeFile("new.yml", "new\n");
    std::vector<std::string> args = {"traefik", "set", "prod"};
    for (const auto& a : c.args)
      args.push_back(a == "FROM" ? from : a);
    RunResult r = f.box.run(args);
    EXPECT_EQ(r.out, f.heading() + "  error: " + c.error + "\n") << c.error;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(requestsOf(f.panel), c.requests) << c.error;
    EXPECT_EQ(backupsIn(f.box.dir()).size(), c.backups) << c.error;
  }
}

// The name would begin with "traefik-" and the 250 letters of the panel, 258 characters before
// target and time are added, which is past the usual limit of 255 for a file name. The update must
// not be sent when the previous content could not be saved.
TEST(Traefik, SetStopsWhenTheBackupCannotBeWritten) {
  Fixture f;
  // A panel name too long for a file name.
  const std::string name(250, 'p');
  f.box.writePanels({{name, f.panel.url(), "key-1234"}});
  const std::string from = f.box.writeFile("new.yml", "new\n");
  RunResult r = f.box.run({"traefik", "set", name, "main", "--from", from});
  // Searches for the parts around the time, since the second in which the run takes place is not
  // known beforehand.
  EXPECT_NE(r.out.find("  error: open traefik-" + name + "-main-"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(".bak: File name too long\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1);
  // The read has happened, but no POST follows it.
  EXPECT_EQ(requestsOf(f.panel), std::vector<std::string>{"GET settings.readTraefikConfig"});
}

// Whatever stands at the backup's name (an older backup, a folder, a link
// planted to make the tool write elsewhere) is left alone: the backup takes
// the next free name.
TEST(Traefik, SetNeverOverwritesOrFollowsWhatIsThere) {
  const std::vector<std::string> kinds = {"file", "folder", "link"};
  for (const std::string& kind : kinds) {
    Fixture f;
    f.panel.on("settings.updateTraefikConfig", fake::ok(true));
    const std::string from = f.box.writeFile("new.yml", "new\n");
    const std::string victim = f.box.writeFile("victim.txt", "keep me\n");
    // Sets a mode that differs from the backup's 0600, whatever the umask made of it. A change of
    // mode made through the link would then show at the end.
    chmod(victim.c_str(), 0644);
    // The names of the next minute, and the first two of each with a suffix.
    const std::time_t now = std::time(nullptr);
    // Takes the plain name and the "-1" name for 60 seconds, 120 names in all. Whichever of these
    // seconds the run falls in, the first free name is the one ending in "-2.bak".
    for (std::time_t t = now; t < now + 60; ++t)
      for (const std::string& suffix : {std::string(""), std::string("-1")}) {
        const std::string path = f.box.dir() + "/traefik-prod-main-" + std::to_string(t) + suffix + ".bak";
        if (kind == "file")
          f.box.writeFile(path.substr(f.box.dir().size() + 1), "older\n");
        else if (kind == "folder")
          std::filesystem::create_directory(path);
        else
          std::filesystem::create_symlink(victim, path);
      }
    RunResult r = f.box.run({"traefik", "set", "prod", "main", "--from", from});
    ASSERT_EQ(r.status, 0) << kind << r.out;
    const std::string marker = "(previous saved to ";
    const size_t at = r.out.find(marker);
    ASSERT_NE(at, std::string::npos) << r.out;
    // The output ends in ")" and a line break, so two characters are left off after the name.
    const std::string name = r.out.substr(at + marker.size(), r.out.size() - at - marker.size() - 2);
    EXPECT_EQ(name.substr(name.size() - 6), "-2.bak") << kind << " " << name;
    EXPECT_EQ(fake::readFile(f.box.dir() + "/" + name), "main: yes\n") << kind;
    struct stat st {};
    // lstat looks at the entry itself. With stat a link to a regular file would pass the check
    // below.
    ASSERT_EQ(lstat((f.box.dir() + "/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << kind;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << kind;
    // In the "link" round this shows that nothing was written through the link; in the other
    // rounds nothing points to the file.
    EXPECT_EQ(fake::readFile(victim), "keep me\n") << kind;
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << kind;
  }
}

// Uses two panels and a plain sandbox, because the fixture has one panel. The name "all" selects
// both, and the slash in "a/b" becomes an underscore in the file name just as it does in a path.
TEST(Traefik, SetOnTwoPanelsWritesOneBackupEach) {
  fake::Panel a, b;
  for (fake::Panel* p : {&a, &b}) {
    // Different contents, so a backup holding the other panel's file would be noticed.
    p->on("settings.readTraefikConfig", fake::ok(p == &a ? "from a" : "from b"));
    p->on("settings.updateTraefikConfig", fake::ok(true));
  }
  Sandbox box;
  box.writePanels({{"a/b", a.url(), "ka"}, {"b", b.url(), "kb"}});
  const std::string from = box.writeFile("new.yml", "new\n");
  RunResult r = box.run({"traefik", "set", "all", "main", "--from", from, "--json"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> backups = backupsIn(box.dir());
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(backups[0].rfind("traefik-a_b-main-", 0), 0u) << backups[0];
  EXPECT_EQ(fake::readFile(box.dir() + "/" + backups[0]), "from a");
  EXPECT_EQ(backups[1].rfind("traefik-b-main-", 0), 0u) << backups[1];
  EXPECT_EQ(fake::readFile(box.dir() + "/" + backups[1]), "from b");
  // With --json the whole output is one array with a record for each panel, in the order of the
  // panel list.
  json records = json::parse(r.out);
  ASSERT_EQ(records.size(), 2u);
  // The result is the line of the plain output without its indentation.
  EXPECT_EQ(records[0], json({{"panel", "a/b"}, {"result", "traefik config updated (previous saved to " + backups[0] + ")"}}));
}

// Listing puts the server into the query, reloading puts it into the body. Without --server the
// reload still sends an empty JSON object, and an extra word such as "main" after the panel
// changes nothing.
TEST(Traefik, ListAndReloadSendTheServerSelector) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> requests;
    std::string body;  // of the last request
    std::string out;   // after the heading
  };
  const std::vector<Case> cases = {
      {{"traefik", "ls", "prod"}, {"GET settings.readDirectories"}, "", "TREE\n[{\"name\":\"dynamic\"}]\n"},
      {{"traefik", "ls", "prod", "--server", "S"}, {"GET settings.readDirectories?serverId=S"}, "",
       "TREE\n[{\"name\":\"dynamic\"}]\n"},
      {{"traefik", "reload", "prod"}, {"POST settings.reloadTraefik"}, "{}", "  traefik reloaded\n"},
      {{"traefik", "reload", "prod", "--server", "S"}, {"POST settings.reloadTraefik"}, "{\"serverId\":\"S\"}",
       "  traefik reloaded\n"},
      {{"traefik", "reload", "prod", "main"}, {"POST settings.reloadTraefik"}, "{}", "  traefik reloaded\n"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.panel.on("settings.readDirectories", fake::ok(json::array({{{"name", "dynamic"}}})));
    // Null is a success for a reload, unlike for a read of a file, where it means that the file is
    // missing.
    f.panel.on("settings.reloadTraefik", fake::ok(nullptr));
    RunResult r = f.box.run(c.args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, f.heading() + c.out) << label;
    EXPECT_EQ(r.status, c.requests.empty() ? 1 : 0) << label;
    EXPECT_EQ(requestsOf(f.panel), c.requests) << label;
    // Calling back() on an empty list is undefined behaviour, so the body is looked at only when a
    // request is expected.
    if (!c.requests.empty()) {
      EXPECT_EQ(f.panel.requests().back().body, c.body) << label;
    }
  }

  Fixture f;
  f.panel.on("settings.readDirectories", fake::ok(json::array({{{"name", "dynamic"}}})));
  RunResult js = f.box.run({"traefik", "ls", "prod", "--json"});
  // The tree is a string that itself holds JSON text, which is why its quotes are escaped inside
  // the record.
  EXPECT_EQ(js.out, "[\n  {\n    \"panel\": \"prod\",\n    \"tree\": \"[{\\\"name\\\":\\\"dynamic\\\"}]\"\n  }\n]\n");
  f.panel.on("settings.reloadTraefik", fake::status(502, "proxy down"));
  RunResult failed = f.box.run({"traefik", "reload", "prod"});
  EXPECT_EQ(failed.out, f.heading() + "  error: 502 Bad Gateway: proxy down\n");
  EXPECT_EQ(failed.status, 1);
}

}  // namespace
