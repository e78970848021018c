// Object storage that misbehaves on purpose. The bad panel's backups live
// there; the good panel's backups live in a well-behaved bucket of the same
// server and must still arrive.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "hostile/two_panels.h"
#include "support/storage_fixture.h"

namespace {

using hostile::json;
using hostile::TwoPanels;
using backup_test::shaLine;

// One ListObjectsV2 page holding `keys` (4 bytes each); truncated with
// `nextToken` when that is not empty.
std::string listingPage(const std::vector<std::string>& keys, const std::string& nextToken) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                    R"(<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)";
  for (const auto& key : keys)
    xml += "<Contents><Key>" + key +
           "</Key><LastModified>2024-05-01T10:00:00.000Z</LastModified><Size>4</Size></Contents>";
  xml += nextToken.empty()
             ? "<IsTruncated>false</IsTruncated>"
             : "<IsTruncated>true</IsTruncated><NextContinuationToken>" + nextToken + "</NextContinuationToken>";
  return xml + "</ListBucketResult>";
}

// The continuation token of a listing request, "" on the first page.
std::string tokenOf(const fake::Recorded& request) {
  const std::string name = "continuation-token=";
  size_t at = request.query.find(name);
  if (at == std::string::npos)
    return "";
  at += name.size();
  return request.query.substr(at, request.query.find('&', at) - at);
}

json destination(const fake::Server& storage, const std::string& bucket) {
  return {{"destinationId", "d-" + bucket},
          {"name", bucket},
          {"endpoint", storage.url()},
          {"accessKey", "AKIDHOSTILE"},
          {"secretAccessKey", "storage-secret-kept-private"},
          {"region", ""},
          {"bucket", bucket}};
}

// Both panels with a destination on `storage`: "bad" in `badBucket`,
// "good" in the bucket "good", which holds db/b.sql.gz.
struct Stage : TwoPanels {
  fake::Server storage;

  explicit Stage(const std::string& badBucket) {
    bad.on("destination.all", fake::ok(json::array({destination(storage, badBucket)})));
    good.on("destination.all", fake::ok(json::array({destination(storage, "good")})));
    storage.onPath("/good", fake::status(200, listingPage({"db/b.sql.gz"}, ""), "application/xml"));
    storage.onPath("/good/db/b.sql.gz", fake::status(200, "bbbb", "application/octet-stream"));
    box.setEnv("VANTOREL_BACKUP_POLL", "0");
  }

  std::string goodHeading() const { return fake::heading("good", good.url()); }

  // What the good panel prints for its file downloaded to "out".
  std::string goodDownload() const {
    return goodHeading() + "  downloaded out/good-b.sql.gz\n" + shaLine("bbbb", "out/good-b.sql.gz");
  }

  // The names in the sandbox's folder `dir`, sorted.
  std::vector<std::string> filesIn(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(box.dir() + "/" + dir))
      names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  void expectNoSecret(const fake::RunResult& r) const {
    EXPECT_EQ((r.out + r.err).find("storage-secret-kept-private"), std::string::npos);
  }
};

TEST(HostileStorage, AListingThatNeverEndsStops) {
  struct Case {
    std::string what;
    std::function<std::string(int page, const std::string& token)> next;  // the token a page hands out
    size_t pages;                                                         // listing requests sent
    std::string error;
  };
  const std::string repeats = "the storage repeats a continuation token; the listing would never end";
  const std::vector<Case> cases = {
      {"same token", [](int, const std::string&) { return std::string("A"); }, 2, repeats},
      {"alternating tokens", [](int, const std::string& token) { return std::string(token == "A" ? "B" : "A"); }, 3,
       repeats},
      {"a new token every time", [](int page, const std::string&) { return "t" + std::to_string(page); }, 10000,
       "more than 10000 pages; the listing would never end"},
  };
  for (const auto& c : cases) {
    int page = 0;  // before the stage: its server's handler counts here
    Stage s("loop");
    s.storage.onPathCall("/loop", [&](const fake::Recorded& request) {
      ++page;
      const std::string key = "db/x" + std::to_string(page) + ".sql.gz";
      return fake::status(200, listingPage({key}, c.next(page, tokenOf(request))), "application/xml");
    });
    fake::RunResult r = s.box.run({"dbbackup", "download", "all", "--download", "out", "--search", "db/"});
    EXPECT_EQ(r.out, s.badHeading() + "  error: no backup file found under \"db/\": list \"loop/db/\": " + c.error +
                         "\n" + s.goodDownload())
        << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(s.storage.requestsTo("/loop").size(), c.pages) << c.what;
    // No object of the unfinished listing was taken for the newest file.
    EXPECT_EQ(s.filesIn("out"), std::vector<std::string>{"good-b.sql.gz"}) << c.what;
    s.expectNoSecret(r);
  }
}

TEST(HostileStorage, AListingPageIsBounded) {
  Stage s("big");
  std::vector<std::string> keys;
  for (int i = 0; i < 20000; ++i)
    keys.push_back("db/" + std::string(100, 'k') + std::to_string(i));
  s.storage.onPath("/big", fake::status(200, listingPage(keys, ""), "application/octet-stream"));
  s.box.setEnv("VANTOREL_MAX_ANSWER_MB", "1");
  fake::RunResult r = s.box.run({"dbbackup", "download", "all", "--download", "out", "--search", "db/"});
  EXPECT_EQ(r.out, s.badHeading() +
                       "  error: no backup file found under \"db/\": GET \"big\": answer larger than 1 MiB "
                       "(VANTOREL_MAX_ANSWER_MB raises the limit)\n" +
                       s.goodDownload());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(s.filesIn("out"), std::vector<std::string>{"good-b.sql.gz"});
}

// A signed request is good for its own address only: a storage redirect is
// reported, never followed.
TEST(HostileStorage, RedirectsAreNotFollowed) {
  fake::Server elsewhere;
  struct Case {
    std::string path;  // what redirects: the listing or the object
    std::string error;
  };
  const std::string to = elsewhere.url() + "/moved";
  const std::vector<Case> cases = {
      {"/moved", "no backup file found under \"db/\": list \"moved/db/\": 307 Temporary Redirect: redirected to " + to +
                     "; not followed"},
      {"/moved/db/b.sql.gz",
       "download \"moved/db/b.sql.gz\": 307 Temporary Redirect: redirected to " + to + "; not followed"},
  };
  for (const auto& c : cases) {
    Stage s("moved");
    s.storage.onPath("/moved", fake::status(200, listingPage({"db/b.sql.gz"}, ""), "application/xml"));
    fake::Reply moved = fake::status(307, "");
    moved.headers = {{"Location", to}};
    s.storage.onPath(c.path, moved);
    fake::RunResult r = s.box.run({"dbbackup", "download", "all", "--download", "out", "--search", "db/"});
    EXPECT_EQ(r.out,
              s.badHeading() + "  error: " + c.error + "\n" + s.goodDownload())
        << c.path;
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(elsewhere.requests().empty()) << c.path;
    EXPECT_EQ(s.filesIn("out"), std::vector<std::string>{"good-b.sql.gz"}) << c.path;
  }
}

// An object sent at a few bytes a second, downloaded to a folder or copied
// to a second bucket, is given up after the low-speed time (each of its
// tries).
TEST(HostileStorage, ADripFedObjectIsGivenUpAndLeavesNothing) {
  const std::string slow = "Operation too slow. Less than 1024 bytes/sec transferred the last 1 seconds";
  struct Case {
    std::vector<std::string> args;
    std::string badError, goodResult;
    std::string goodTarget;  // where the good file went, as its sha256 line names it
  };
  const std::vector<Case> cases = {
      {{"dbbackup", "download", "all", "--download", "out", "--search", "db/"},
       "download \"drip/db/slow.sql.gz\": " + slow + " (tried 4 times)",
       "downloaded out/good-b.sql.gz", "out/good-b.sql.gz"},
      {{"dbbackup", "copy", "all", "--search", "db/"},
       "read \"drip/db/slow.sql.gz\": " + slow + " (tried 4 times)",
       "copied to mirror/good/b.sql.gz", "mirror/good/b.sql.gz"},
  };
  for (const auto& c : cases) {
    Stage s("drip");
    s.storage.onPath("/drip", fake::status(200, listingPage({"db/slow.sql.gz"}, ""), "application/xml"));
    fake::Reply dripping = fake::status(200, std::string(4, 'z'), "application/octet-stream");
    dripping.dripMs = 1500;
    s.storage.onPath("/drip/db/slow.sql.gz", dripping);
    s.storage.onPath("/mirror/good/b.sql.gz", fake::status(200, ""));
    s.box.setEnv("VANTOREL_LOW_SPEED_SECS", "1");
    s.box.setEnv("VANTOREL_TO_ENDPOINT", s.storage.url());
    s.box.setEnv("VANTOREL_TO_BUCKET", "mirror");
    s.box.setEnv("VANTOREL_TO_ACCESS", "AKIDMIRROR");
    s.box.setEnv("VANTOREL_TO_SECRET", "storage-secret-kept-private");
    std::filesystem::create_directories(s.box.dir() + "/out");

    fake::RunResult r = s.box.run(c.args);
    EXPECT_EQ(r.out, s.badHeading() + "  error: " + c.badError + "\n" + s.goodHeading() + "  " + c.goodResult +
                         "\n" + shaLine("bbbb", c.goodTarget))
        << c.args[1];
    EXPECT_EQ(r.status, 1);
    s.expectNoSecret(r);
    // Neither a partial download nor a partial copy is left.
    std::vector<std::string> files = s.filesIn("out");
    EXPECT_EQ(files, c.args[1] == "download" ? std::vector<std::string>{"good-b.sql.gz"} : std::vector<std::string>{});
    EXPECT_TRUE(s.storage.requestsTo("/mirror/bad/slow.sql.gz").empty());
  }
}

}  // namespace

namespace {

// One ListObjectsV2 page holding `key` of `size` bytes.
std::string listingOf(const std::string& key, int64_t size) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)"
         "<Contents><Key>" + key + "</Key><LastModified>2024-05-01T10:00:00.000Z</LastModified><Size>" +
         std::to_string(size) + "</Size></Contents><IsTruncated>false</IsTruncated></ListBucketResult>";
}

// The answer to a GET of `content` that honours its Range header (the
// test server cuts a 206 answer to the range asked for), with the ETag that
// `etagOf` gives for the range's first byte.
fake::Reply ranged(const fake::Recorded& request, const std::string& content,
                   const std::function<std::string(int64_t first)>& etagOf) {
  const std::string range = request.header("range");
  const int64_t first = range.rfind("bytes=", 0) == 0 ? std::stoll(range.substr(6)) : 0;
  fake::Reply reply = fake::status(range.empty() ? 200 : 206, content, "application/octet-stream");
  reply.headers = {{"ETag", etagOf(first)}};
  return reply;
}

}  // namespace

// A storage whose object is not what it says: bytes that do not match its
// MD5 ETag, more bytes than listed, a range not served, an object that
// changes between its parts. The download fails and leaves no file.
TEST(HostileStorage, AnObjectThatIsNotWhatItSaysIsRefused) {
  const std::string small = "zzzz";
  const std::string big(2 * (1 << 20) + 5, 'q');
  const std::string md5Zero = "\"00000000000000000000000000000000\"";
  struct Case {
    std::string name;
    int64_t listed;
    std::function<fake::Reply(const fake::Recorded&)> answer;
    std::string error;
  };
  const std::string what = "download \"lies/db/x.dump\"";
  const std::vector<Case> cases = {
      {"an MD5 ETag that the bytes do not match", 4,
       [&](const fake::Recorded& r) { return ranged(r, small, [&](int64_t) { return md5Zero; }); },
       what + ": the bytes read have MD5 02c425157ecd32f259548b33402ff6d3, not the 00000000000000000000000000000000"
              " of the object's ETag"},
      {"more bytes than listed", 4,
       [&](const fake::Recorded& r) { return ranged(r, small + "z", [](int64_t) { return "\"e1\""; }); },
       what + ": the object is 5 bytes, not the 4 listed"},
      {"a range answered with the whole object", static_cast<int64_t>(big.size()),
       [&](const fake::Recorded&) { return fake::status(200, big, "application/octet-stream"); },
       what + " (part 1 of 3): the storage did not answer the range asked for (status 200)"},
      {"an object that changes between its parts", static_cast<int64_t>(big.size()),
       [&](const fake::Recorded& r) {
         return ranged(r, big, [](int64_t first) { return first == 0 ? "\"e1\"" : "\"e2\""; });
       },
       "changed while it was read"},
  };
  for (const auto& c : cases) {
    Stage s("lies");
    s.storage.onPath("/lies", fake::status(200, listingOf("db/x.dump", c.listed), "application/xml"));
    s.storage.onPathCall("/lies/db/x.dump", c.answer);
    // One part at a time, so that the first part's answer is the first seen.
    fake::RunResult r = s.box.run({"dbbackup", "download", "all", "--download", "out", "--search", "db/",
                                   "--part-size", "1", "--transfer-parallel", "1"});
    EXPECT_NE(r.out.find(s.badHeading() + "  error: "), std::string::npos) << c.name << r.out;
    EXPECT_NE(r.out.find(c.error), std::string::npos) << c.name << r.out;
    EXPECT_NE(r.out.find(s.goodDownload()), std::string::npos) << c.name << r.out;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(s.filesIn("out"), std::vector<std::string>{"good-b.sql.gz"}) << c.name;
  }
}
