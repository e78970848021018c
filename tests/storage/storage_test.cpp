// The object storage seen through `dbbackup download` and `dbbackup copy`:
// destination choice, the endpoint's scheme, the newest file, downloads,
// mirroring and every way the storage can fail, on a real local store.
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/storage_fixture.h"
#include "support/silent_listener.h"

namespace {

using namespace backup_test;
using fake::RunResult;

// Four files: db/a (oldest) .. other/d (newest); db2/c matches prefix "db".
void seedFiles(const fake::ObjectStore& store) {
  const std::vector<std::tuple<std::string, std::string, long long>> files = {
      {"db/a.sql.gz", "aaa", 1700000000}, {"db/b.sql.gz", "bbbb", 1700000100},
      {"db2/c.sql.gz", "ccccc", 1700000200}, {"other/d", "dddddd", 1700000300}};
  for (const auto& [key, content, time] : files) {
    store.put("backups", key, content);
    store.setModified("backups", key, time);
  }
}

TEST(Storage, DownloadsTheNewestFileUnderAPrefix) {
  REQUIRE_OBJECT_STORE();
  Stage s;
  seedFiles(*s.store);
  s.destinations({destination("d1", "main", s.http())});
  struct Case {
    std::vector<std::string> extra;
    std::string file, content;
  };
  const std::vector<Case> cases = {
      {{"--search", "db/"}, "prod-b.sql.gz", "bbbb"},
      {{"--search", "db"}, "prod-c.sql.gz", "ccccc"},
      {{}, "prod-d", "dddddd"},
      {{"--search", ""}, "prod-d", "dddddd"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"dbbackup", "download", "prod", "--download", "./out//"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = s.box.run(args);
    EXPECT_EQ(r.out, s.heading() + "  downloaded out/" + c.file + "\n" + shaLine(c.content, "out/" + c.file))
        << c.file;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fake::readFile(s.box.dir() + "/out/" + c.file), c.content);
  }
  struct stat info;
  ASSERT_EQ(stat((s.box.dir() + "/out").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // Nothing but the finished files is left behind.
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(s.box.dir() + "/out"))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"prod-b.sql.gz", "prod-c.sql.gz", "prod-d"}));

  RunResult asJson = s.box.run({"dbbackup", "download", "prod", "--download", "j", "--search", "db/", "--json"});
  EXPECT_EQ(recordsWithoutTime(asJson.out), json::array({{{"panel", "prod"},
              {"result", "downloaded j/prod-b.sql.gz"},
              {"sha256", vantorel::sha256Hex("bbbb")},
              {"bytes", "4"}}}))
      << asJson.out;
}

TEST(Storage, EqualTimesKeepTheFirstListedAndPagesAreFollowed) {
  REQUIRE_OBJECT_STORE();
  Stage s;
  // More keys than one listing page holds (1000); two share the newest time.
  for (int i = 0; i < 1003; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "p/k%04d", i);
    s.store->seed("backups", key, key, i == 1001 || i == 1002 ? 1700009999 : 1700000000 + i);
  }
  s.destinations({destination("d1", "main", s.http())});
  s.store->clearLog();
  RunResult r = s.box.run({"dbbackup", "download", "prod", "--download", "out", "--search", "p/"});
  EXPECT_EQ(r.out, s.heading() + "  downloaded out/prod-k1001\n" + shaLine("p/k1001", "out/prod-k1001"));
  EXPECT_EQ(r.status, 0) << r.err;
  auto log = s.store->log();
  EXPECT_EQ(countLines(log, "GET /backups?list-type=2&prefix=p%2F 200"), 1u);
  EXPECT_EQ(countLines(log, "GET /backups?continuation-token="), 1u);
}

TEST(Storage, DestinationChoice) {
  REQUIRE_OBJECT_STORE();
  Stage s;
  seedFiles(*s.store);
  s.store->createBucket("second");
  s.store->put("second", "db/z.sql.gz", "z");
  const std::string http = s.http();
  struct Case {
    json destinations;  // the whole answer of destination.all
    std::vector<std::string> extra;
    std::string out;
    int status;
  };
  const std::vector<Case> cases = {
      {json::array({destination("d1", "main", http), destination("d2", "second", http, "second"),
                    destination("d3", "x", http)}),
       {},
       "  downloaded out/prod-b.sql.gz\n" + shaLine("bbbb", "out/prod-b.sql.gz"),
       0},
      // A name that is also a later destination's id: the earlier one wins.
      {json::array({destination("d1", "main", http), destination("d2", "d1", http, "second")}),
       {"--dest", "d1"},
       "  downloaded out/prod-b.sql.gz\n" + shaLine("bbbb", "out/prod-b.sql.gz"),
       0},
      {json::array({destination("d1", "main", http), destination("main2", "second", http, "second")}),
       {"--dest", "second"},
       "  downloaded out/prod-z.sql.gz\n" + shaLine("z", "out/prod-z.sql.gz"),
       0},
      {json::array({destination("d1", "main", http)}), {"--dest", "Main"}, "  error: destination \"Main\" not found\n", 1},
      {json::array(), {"--dest", "main"}, "  error: no backup destination configured in panel\n", 1},
      {json::object(), {}, "  error: no backup destination configured in panel\n", 1},
  };
  for (const auto& c : cases) {
    s.panel.on("destination.all", fake::ok(c.destinations));
    std::vector<std::string> args = {"dbbackup", "download", "prod", "--download", "out", "--search", "db/"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = s.box.run(args);
    EXPECT_EQ(r.out, s.heading() + c.out) << c.destinations.dump();
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(Storage, FailuresAreClearAndLeaveNothingBehind) {
  REQUIRE_OBJECT_STORE();
  Stage s;
  seedFiles(*s.store);
  fake::Server notStorage;
  notStorage.onPath("/backups", fake::status(200, "this is not xml", "text/plain"));
  fake::ClosedPort closed;  // refuses every connection
  s.box.writeFile("plainfile", "x");
  std::filesystem::create_directories(s.box.dir() + "/taken/prod-b.sql.gz");
  const std::string http = s.http();
  const std::string heading = s.heading();
  const std::string notFound = "  error: no backup file found under \"db/\"";
  struct Case {
    std::string name;
    json dest;
    std::string dir;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"wrong secret", destination("d1", "main", http, "backups", "wrong-secret"), "out",
       notFound + ": list \"backups/db/\": 403 Forbidden: SignatureDoesNotMatch: The request signature we calculated "
                  "does not match the signature you provided. Check your key and signing method.\n"},
      {"missing bucket", destination("d1", "main", http, "nobucket"), "out",
       notFound + ": list \"nobucket/db/\": 404 Not Found: NoSuchBucket: The specified bucket does not exist\n"},
      {"empty bucket name", destination("d1", "main", http, ""), "out", notFound + ": list: bucket name is empty\n"},
      {"unreachable", destination("d1", "main", closed.url()), "out",
       notFound + ": GET \"backups\": Failed to connect to 127.0.0.1 port " + std::to_string(closed.port()) +
           " after N ms: Couldn't connect to server\n"},
      {"endpoint with a path", destination("d1", "main", http + "/s3"), "out",
       "  error: storage endpoint \"" + s.store->endpoint() + "/s3\" is not a host or host:port\n"},
      {"upper-case scheme stays", destination("d1", "main", "HTTP://" + s.store->endpoint()), "out",
       "  error: storage endpoint \"HTTP://" + s.store->endpoint() + "\" is not a host or host:port\n"},
      {"not a listing", destination("d1", "main", notStorage.url()), "out",
       notFound + ": list \"backups/db/\": answer is not XML (No document element found)\n"},
      {"download folder is a file", destination("d1", "main", http), "plainfile",
       "  error: download to \"plainfile/prod-b.sql.gz\": Not a directory\n"},
      {"download target is a folder", destination("d1", "main", http), "taken",
       "  error: download to \"taken/prod-b.sql.gz\": Is a directory\n"},
  };
  for (const auto& c : cases) {
    s.destinations({c.dest});
    RunResult r = s.box.run({"dbbackup", "download", "prod", "--download", c.dir, "--search", "db/"});
    EXPECT_EQ(fake::withoutElapsed(r.out), heading + c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    expectNoSecret(r.out + r.err);
  }
  EXPECT_FALSE(std::filesystem::exists(s.box.dir() + "/out/prod-b.sql.gz"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s.box.dir() + "/taken"), {}), 1);
}

TEST(Storage, SchemeDecidesTLS) {
  REQUIRE_OBJECT_STORE();
  Stage s;
  seedFiles(*s.store);
  // The store speaks plain HTTP, so an endpoint read as TLS fails the
  // handshake: the error shows which way the client went.
  struct Case {
    std::string endpoint;
    bool tls;
  };
  const std::vector<Case> cases = {
      {"http://" + s.store->endpoint(), false},
      {"https://" + s.store->endpoint(), true},
      {s.store->endpoint(), true},
      {"https://http://" + s.store->endpoint(), true},
  };
  for (const auto& c : cases) {
    s.destinations({destination("d1", "main", c.endpoint)});
    RunResult r = s.box.run({"dbbackup", "download", "prod", "--download", "out", "--search", "db/"});
    if (c.tls) {
      EXPECT_NE(r.out.find("error: no backup file found under \"db/\": GET \"backups\": "), std::string::npos)
          << c.endpoint << r.out;
      EXPECT_EQ(r.out.find("downloaded"), std::string::npos);
    } else {
      EXPECT_EQ(r.out, s.heading() + "  downloaded out/prod-b.sql.gz\n" + shaLine("bbbb", "out/prod-b.sql.gz"))
          << c.endpoint;
    }
  }
}

TEST(Storage, WrongRegionIsRetriedOnceInTheNamedRegion) {
  REQUIRE_OBJECT_STORE();
  Stage s("eu-west-3");
  seedFiles(*s.store);
  s.mirrorEnv();
  s.destinations({destination("d1", "main", s.http())});
  RunResult r = s.box.run({"dbbackup", "copy", "prod", "--download", "out", "--search", "db/"});
  EXPECT_EQ(r.out, s.heading() + "  downloaded out/prod-b.sql.gz\n" + shaLine("bbbb", "out/prod-b.sql.gz") +
                       "  copied to mirror/prod/b.sql.gz\n" + shaLine("bbbb", "mirror/prod/b.sql.gz"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(s.store->read("mirror", "prod/b.sql.gz"), "bbbb");
  auto log = s.store->log();
  EXPECT_EQ(countLines(log, "GET /backups?list-type=2&prefix=db%2F 400"), 1u);
  EXPECT_EQ(countLines(log, "GET /backups?list-type=2&prefix=db%2F 200"), 1u);
  EXPECT_EQ(countLines(log, "PUT /mirror/prod/b.sql.gz 400"), 1u);
  EXPECT_EQ(countLines(log, "PUT /mirror/prod/b.sql.gz 200"), 1u);

  // A region set explicitly is used from the start.
  s.store->clearLog();
  s.destinations({destination("d1", "main", s.http(), "backups", kSecret, "eu-west-3")});
  r = s.box.run({"dbbackup", "copy", "prod", "--search", "db/", "--to-region", "eu-west-3"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(countLines(s.store->log(), "GET /backups?list-type=2&prefix=db%2F 400"), 0u);
  EXPECT_EQ(countLines(s.store->log(), "PUT /mirror/prod/b.sql.gz 400"), 0u);
}

}  // namespace
