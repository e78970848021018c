// Downloads and copies of objects in parts, through the binary against a
// real local store: sizes around the part size, what each part asks of the
// storage, the digest and size in the result, and the part plan itself.
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "storage/part_plan.h"
#include "storage/part_retry.h"
#include "storage/sigv4.h"
#include "support/event.h"
#include "support/storage_fixture.h"

namespace {

using namespace backup_test;
using fake::RunResult;

// Sixty-four bits wide because the plan tests multiply it past 32 bits: 8 MiB times 10000 parts is
// 83886080000 bytes.
constexpr int64_t kMiB = 1 << 20;

// Bytes that differ at every offset, so a part written in the wrong place
// or twice shows.
std::string patterned(size_t size) {
  // A xorshift generator with a fixed seed, so one size gives the same bytes on each call. The
  // seed must not be zero: shifts and xors of zero stay zero, and the content would be all zero
  // bytes.
  std::string bytes(size, '\0');
  uint32_t state = 2463534242u;
  for (size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<char>(state);
  }
  return bytes;
}

// The entries of `dir` (none when it does not exist).
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  // directory_iterator throws on a folder that does not exist, and some tests ask about a folder
  // the program may never have made.
  if (!std::filesystem::exists(dir))
    return names;
  for (const auto& item : std::filesystem::directory_iterator(dir))
    names.push_back(item.path().filename().string());
  // The order of directory_iterator is unspecified, so the names are sorted to compare equal to a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// One object size and the number of requests it should take. An empty object still counts as one
// part, since it has to be asked for once.
struct SizeCase {
  const char* name;
  int64_t size;
  size_t parts;  // with 1 MiB parts
};

// The sizes sit on both sides of the boundary: 1048576 bytes fit one part, 1048577 need a second
// part of a single byte, and 3.5 MiB need three full parts and a half one.
const std::vector<SizeCase> kSizes = {
    {"empty", 0, 1},
    {"one byte", 1, 1},
    {"exactly one part", kMiB, 1},
    {"one byte over a part", kMiB + 1, 2},
    {"several parts, the last short", 3 * kMiB + kMiB / 2, 4},
};

// Runs one download per size against the same store and checks it from three sides: the printed
// path and digest, the bytes and names on disk, and the requests in the store's log.
TEST(ObjectTransfer, DownloadsInPartsWrittenInPlace) {
  REQUIRE_OBJECT_STORE();
  Stage s;
  s.destinations({destination("d1", "main", s.http())});
  for (const SizeCase& c : kSizes) {
    const std::string content = patterned(static_cast<size_t>(c.size));
    s.store->put("backups", "db/x.dump", content);
    // The store lives through the whole loop, so without this the counts below would include the
    // requests of the sizes before.
    s.store->clearLog();
    // A folder per size keeps the files of earlier rounds out of the listing, which must hold
    // exactly one name.
    const std::string dir = std::string("out-") + std::to_string(c.size);
    RunResult r = s.box.run({"dbbackup", "download", "prod", "--search", "db/", "--download", dir, "--part-size", "1",
                             "--transfer-parallel", "3"});
    const std::string path = dir + "/prod-x.dump";
    EXPECT_EQ(r.out, s.heading() + "  downloaded " + path + "\n  sha256 " + vantorel::sha256Hex(content) + "  " +
                         path + "\n")
        << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary content,
    // as EXPECT_EQ would.
    EXPECT_TRUE(fake::readFile(s.box.dir() + "/" + path) == content) << c.name;
    // The complete listing is compared, so a temporary file left next to the result fails here
    // too.
    EXPECT_EQ(filesIn(s.box.dir() + "/" + dir), std::vector<std::string>{"prod-x.dump"}) << c.name;
    // One plain GET for an object of one part, else one ranged GET a part.
    const auto log = s.store->log();
    if (c.parts == 1) {
      EXPECT_EQ(countLines(log, "GET /backups/db/x.dump 200"), 1u) << c.name;
    } else {
      // Status 206 marks a partial answer. For 3.5 MiB the four ranges start at 0, 1048576,
      // 2097152 and 3145728.
      EXPECT_EQ(countLines(log, "GET /backups/db/x.dump 206 range=bytes="), c.parts) << c.name;
      // The short last part must end at the object's last byte: bytes=3145728-3670015 for the 3.5
      // MiB object. The smaller sizes never reach that offset, so they expect no such line.
      EXPECT_EQ(countLines(log, "GET /backups/db/x.dump 206 range=bytes=" + std::to_string(3 * kMiB) + "-" +
                                    std::to_string(c.size - 1)),
                c.size == 3 * kMiB + kMiB / 2 ? 1u : 0u)
          << c.name;
    }
    // Counts the GETs whatever their status or range, so a repeated or additional read of the
    // object would show.
    EXPECT_EQ(countLines(log, "GET /backups/db/x.dump "), c.parts) << c.name;
  }
}

// The same sizes sent from the source to the mirror. The number of parts decides between a single
// PUT and a multipart upload, which takes a start, one PUT a part and a completion.
TEST(ObjectTransfer, CopiesSmallObjectsInOnePutAndLargeOnesInParts) {
  REQUIRE_OBJECT_STORE();
  Stage s;
  s.destinations({destination("d1", "main", s.http())});
  s.mirrorEnv();
  for (const SizeCase& c : kSizes) {
    const std::string content = patterned(static_cast<size_t>(c.size));
    s.store->put("backups", "db/x.dump", content);
    s.store->clearLog();
    RunResult r = s.box.run({"dbbackup", "copy", "prod", "--search", "db/", "--part-size", "1"});
    EXPECT_EQ(r.out, s.heading() + "  copied to mirror/prod/x.dump\n  sha256 " + vantorel::sha256Hex(content) +
                         "  mirror/prod/x.dump\n")
        << c.name;
    EXPECT_EQ(r.status, 0) << c.name << r.err;
    EXPECT_TRUE(s.store->read("mirror", "prod/x.dump") == content) << c.name;
    const auto log = s.store->log();
    if (c.parts == 1) {
      // The single PUT carries no query, and the next check makes sure that no multipart upload
      // was started for it.
      EXPECT_EQ(countLines(log, "PUT /mirror/prod/x.dump 200"), 1u) << c.name;
      EXPECT_EQ(countLines(log, "POST /mirror/prod/x.dump?uploads"), 0u) << c.name;
    } else {
      // The upload begins with POST ?uploads, which yields the id that the part PUTs and the final
      // POST ?uploadId= refer to. Each ranged read of the source feeds one part, so GETs and PUTs
      // have the same count.
      EXPECT_EQ(countLines(log, "POST /mirror/prod/x.dump?uploads= 200"), 1u) << c.name;
      EXPECT_EQ(countLines(log, "PUT /mirror/prod/x.dump?partNumber="), c.parts) << c.name;
      EXPECT_EQ(countLines(log, "GET /backups/db/x.dump 206 range=bytes="), c.parts) << c.name;
      EXPECT_EQ(countLines(log, "POST /mirror/prod/x.dump?uploadId="), 1u) << c.name;
    }
    expectNoSecret(r.out + r.err);
  }
}

// One run both downloads and copies, and must give one record for each, the download first, with
// the same digest and size. At 2097159 bytes and 1 MiB parts the object takes three parts, so the
// digest has to span parts.
TEST(ObjectTransfer, JSONRecordsCarryDigestSizeAndTime) {
  REQUIRE_OBJECT_STORE();
  Stage s;
  s.destinations({destination("d1", "main", s.http())});
  s.mirrorEnv();
  const std::string content = patterned(2 * kMiB + 7);
  s.store->put("backups", "db/x.dump", content);
  RunResult r = s.box.run({"dbbackup", "copy", "prod", "--search", "db/", "--download", "got", "--json",
                           "--part-size", "1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The size is turned into text because the records carry it as a JSON string, not as a number.
  const std::string sha = vantorel::sha256Hex(content), bytes = std::to_string(content.size());
  EXPECT_EQ(recordsWithoutTime(r.out),
            nlohmann::json::array(
                {{{"panel", "prod"}, {"result", "downloaded got/prod-x.dump"}, {"sha256", sha}, {"bytes", bytes}},
                 {{"panel", "prod"}, {"result", "copied to mirror/prod/x.dump"}, {"sha256", sha}, {"bytes", bytes}}}));
  EXPECT_EQ(r.err, "");
}

// Counts ranged GETs to see which part size took effect on a 5 MiB object. Zero means the object
// fitted one part and was read by a plain GET.
TEST(ObjectTransfer, OptionsAndVariablesSetPartsAndParallelism) {
  REQUIRE_OBJECT_STORE();
  Stage s;
  s.destinations({destination("d1", "main", s.http())});
  const std::string content = patterned(5 * kMiB);
  s.store->put("backups", "db/x.dump", content);
  struct Case {
    std::vector<std::string> extra;
    std::map<std::string, std::string> env;
    size_t ranged;  // GETs with a range, one a part
  };
  // With 1 MiB from the variable the object takes five parts, while a 5 MiB option makes it
  // exactly one part and so no range. The last case sets both parallelism values, but its count of
  // five follows from the part size alone.
  const std::vector<Case> cases = {
      {{}, {}, 0},                                            // 8 MiB parts: one plain GET
      {{"--part-size", "2"}, {}, 3},                          // 2 + 2 + 1
      {{}, {{"VANTOREL_PART_SIZE", "1"}}, 5},
      {{"--part-size", "5"}, {{"VANTOREL_PART_SIZE", "1"}}, 0},  // the option wins
      {{}, {{"VANTOREL_PART_SIZE", "none"}}, 0},              // a bad variable is the default
      {{"--part-size", "1", "--transfer-parallel", "1"}, {{"VANTOREL_TRANSFER_PARALLEL", "9"}}, 5},
  };
  for (const Case& c : cases) {
    for (const auto& [name, value] : c.env)
      s.box.setEnv(name, value);
    s.store->clearLog();
    std::vector<std::string> args = {"dbbackup", "download", "prod", "--search", "db/", "--download", "d"};
    // The case's options go after the common ones. The folder d is shared, so each run after the
    // first has to succeed with the file already there.
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = s.box.run(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fake::readFile(s.box.dir() + "/d/prod-x.dump") == content);
    EXPECT_EQ(countLines(s.store->log(), "GET /backups/db/x.dump 206 range="), c.ranged) << ::testing::PrintToString(c.extra);
    // The box is shared by the cases, so a variable left set would change the part size of the
    // next one.
    for (const auto& [name, value] : c.env)
      s.box.unsetEnv(name);
  }
  // Values out of range stop a copy (a change) before any request.
  s.mirrorEnv();
  // Both ends of the ranges and a value that is no number: 0 is too small, 5121 MiB is one over 5
  // GiB, and 65 is too many transfers at once.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--part-size", "0"}, {"--part-size", "5121"}, {"--transfer-parallel", "65"}, {"--part-size", "x"}}) {
    std::vector<std::string> args = {"dbbackup", "copy", "prod", "--search", "db/"};
    args.insert(args.end(), bad.begin(), bad.end());
    // Cleared before each run, so the empty list below speaks of this run alone and shows that the
    // options are checked before the panel is asked anything.
    s.panel.clearRequests();
    RunResult r = s.box.run(args);
    EXPECT_EQ(r.status, 1) << bad[0] << " " << bad[1];
    // A bad option is reported on standard error and names the option, unlike a failed transfer,
    // whose error line the tests below find in standard output.
    EXPECT_NE(r.err.find("--" + bad[0].substr(2)), std::string::npos) << r.err;
    EXPECT_TRUE(s.panel.requests().empty()) << bad[0];
  }
}

TEST(PartPlan, PartsCoverTheObjectInOrder) {
  using vantorel::planParts;
  struct Case {
    int64_t size, partSize;
    std::vector<std::pair<int64_t, int64_t>> parts;  // offset, length
  };
  // An empty object gives one part of length zero, not an empty plan. 2.5 MiB gives two full parts
  // and one of 524288 bytes at offset 2097152.
  const std::vector<Case> cases = {
      {0, kMiB, {{0, 0}}},
      {1, kMiB, {{0, 1}}},
      {kMiB, kMiB, {{0, kMiB}}},
      {kMiB + 1, kMiB, {{0, kMiB}, {kMiB, 1}}},
      {5 * kMiB / 2, kMiB, {{0, kMiB}, {kMiB, kMiB}, {2 * kMiB, kMiB / 2}}},
  };
  for (const Case& c : cases) {
    const auto parts = planParts(c.size, c.partSize);
    // Must be an ASSERT: the loop indexes both lists by the same i, and a plan longer than
    // expected would read past the end of the shorter one.
    ASSERT_EQ(parts.size(), c.parts.size()) << c.size;
    for (size_t i = 0; i < parts.size(); ++i) {
      // Part numbers count from 1, as S3 multipart uploads require, while the index counts from 0.
      EXPECT_EQ(parts[i].number, static_cast<int>(i + 1));
      EXPECT_EQ(parts[i].offset, c.parts[i].first) << c.size;
      EXPECT_EQ(parts[i].length, c.parts[i].second) << c.size;
    }
  }
}

TEST(PartPlan, ObjectsThatNeedMorePartsGetLargerOnes) {
  using vantorel::kMaxParts;
  using vantorel::partSizeFor;
  const int64_t eight = 8 * kMiB;
  // Exactly 10000 parts of 8 MiB are still allowed, so the wanted size stays as it is.
  EXPECT_EQ(partSizeFor(eight * kMaxParts, eight), eight);
  // One byte more would need part 10001: parts grow to the next whole MiB.
  EXPECT_EQ(partSizeFor(eight * kMaxParts + 1, eight), 9 * kMiB);
  // 5242880 MiB over 10000 parts is 524.288 MiB a part, which rounds up to 525.
  EXPECT_EQ(partSizeFor(5LL * 1024 * 1024 * kMiB, eight), 525 * kMiB);  // 5 TiB
  // planParts is given the wanted 8 MiB and must enlarge the parts by itself: at 9 MiB this object
  // takes 8889 of them.
  EXPECT_LE(vantorel::planParts(eight * kMaxParts + 1, eight).size(), static_cast<size_t>(kMaxParts));
}

TEST(PartRetry, OnlyPassingFaultsAreTriedAgain) {
  using vantorel::Err;
  struct Case {
    Err err;
    bool again;
  };
  // Tried again: no answer at all, 429 and the 5xx statuses listed. Other refusals and local
  // faults would only repeat, so they end the transfer at once.
  const std::vector<Case> cases = {
      {Err::unanswered("reset"), true},     {Err::refusal("500", 500), true}, {Err::refusal("502", 502), true},
      {Err::refusal("SlowDown", 503), true}, {Err::refusal("504", 504), true}, {Err::refusal("429", 429), true},
      {Err::refusal("403", 403), false},    {Err::refusal("404", 404), false}, {Err::refusal("400", 400), false},
      {Err("a local fault"), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vantorel::retryable(c.err), c.again) << c.err.text();
  for (int retry = 1; retry <= 3; ++retry) {
    const auto wait = vantorel::retryWait(retry).count();
    // The base doubles with each retry: 250, 500, 1000. The wait may vary by half of it either
    // way, so the first lies between 125 and 375 and the third between 500 and 1500.
    const long base = 250L << (retry - 1);
    EXPECT_GE(wait, base / 2) << retry;
    EXPECT_LE(wait, base * 3 / 2) << retry;
  }
}

}  // namespace

namespace {

// The Range header of part `number` (from 1) of an object of `size` bytes in
// parts of `partSize`.
std::string rangeOf(int number, int64_t size, int64_t partSize = kMiB) {
  // Part 4 of the 3.5 MiB object starts at 3 * 1048576 = 3145728. The end of a Range is inclusive,
  // hence the 1 taken off, and min cuts the last part at the object's end: bytes=3145728-3670015.
  const int64_t first = (number - 1) * partSize;
  return "bytes=" + std::to_string(first) + "-" + std::to_string(std::min(size, first + partSize) - 1);
}

// A store with a four-part object (1 MiB parts) under db/x.dump.
struct Faults : Stage {
  // Must stay above content, which is initialised from it: members are initialised in the order
  // they are declared.
  const int64_t size = 3 * kMiB + kMiB / 2;
  const std::string content = patterned(static_cast<size_t>(size));
  Faults() {
    store->put("backups", "db/x.dump", content);
    destinations({destination("d1", "main", http())});
    mirrorEnv();
    // Comes last, so that the tests count from an empty log.
    store->clearLog();
  }
  // The command line for one action on the object in 1 MiB parts. A download also needs a folder
  // to write to; a copy goes to the mirror set up in the constructor.
  std::vector<std::string> args(const std::string& action) const {
    std::vector<std::string> line = {"dbbackup", action, "prod", "--search", "db/", "--part-size", "1"};
    if (action == "download")
      line.insert(line.end(), {"--download", "got"});
    return line;
  }
  // The GETs of part `part` that the store saw.
  size_t getsOf(int part) const {
    // Refused and broken tries count as well, since the log is matched by range and not by status.
    // The whole range must match, so a read that resumes inside a part is not counted for it.
    size_t n = 0;
    for (const auto& line : store->log())
      n += line.rfind("GET /backups/db/x.dump ", 0) == 0 &&
           line.find(" range=" + rangeOf(part, size)) != std::string::npos;
    return n;
  }
};

}  // namespace

TEST(ObjectTransfer, PassingFaultsAreTriedAgainForTheirPartOnly) {
  REQUIRE_OBJECT_STORE();
  Faults s;
  // A reset before the answer, and SlowDown twice: parts 2 and 3 come
  // after the others, and are written where they belong all the same.
  s.store->fault("GET", "/backups/db/x.dump", "reset", 1, rangeOf(2, s.size));
  // A fault names the method, a piece of the path, the kind, how many times it strikes and,
  // optionally, the range it is limited to.
  s.store->fault("GET", "/backups/db/x.dump", "503", 2, rangeOf(3, s.size));
  RunResult r = s.box.run(s.args("download"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fake::readFile(s.box.dir() + "/got/prod-x.dump") == s.content);
  EXPECT_EQ(filesIn(s.box.dir() + "/got"), std::vector<std::string>{"prod-x.dump"});
  // One successful GET a part plus one for each fault: part 2 was reset once, part 3 refused
  // twice, parts 1 and 4 went through at once.
  const std::vector<size_t> gets = {1, 2, 3, 1};
  for (int part = 1; part <= 4; ++part)
    EXPECT_EQ(s.getsOf(part), gets[static_cast<size_t>(part - 1)]) << "part " << part;

  // A copy: one part's upload reset, another's refused with SlowDown twice,
  // and a third part's download cut in the middle.
  s.store->clearLog();
  s.store->fault("PUT", "partNumber=2&", "reset", 1);
  s.store->fault("PUT", "partNumber=3&", "503", 2);
  s.store->fault("GET", "/backups/db/x.dump", "reset-midway", 1, rangeOf(4, s.size));
  r = s.box.run(s.args("copy"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, s.heading() + "  copied to mirror/prod/x.dump\n  sha256 " + vantorel::sha256Hex(s.content) +
                       "  mirror/prod/x.dump\n");
  EXPECT_TRUE(s.store->read("mirror", "prod/x.dump") == s.content);
  const auto log = s.store->log();
  // The same sum for the uploads. Parts 2 and 3 are sent two and three times, yet the checks below
  // find their source read once, so a retried upload must reuse the bytes it already has.
  const std::vector<size_t> puts = {1, 2, 3, 1};
  for (int part = 1; part <= 4; ++part)
    EXPECT_EQ(countLines(log, "PUT /mirror/prod/x.dump?partNumber=" + std::to_string(part) + "&"),
              puts[static_cast<size_t>(part - 1)])
        << "part " << part;
  // The cut part is asked again from where it broke off: the first three
  // parts are read once.
  for (int part = 1; part <= 3; ++part)
    EXPECT_EQ(s.getsOf(part), 1u) << "part " << part;
  // Four reads, one for each part, and a fifth for the rest of part 4 after the cut.
  EXPECT_EQ(countLines(log, "GET /backups/db/x.dump"), 5u);
  EXPECT_TRUE(s.store->pendingUploads("mirror").empty());
  expectNoSecret(r.out + r.err);
}

TEST(ObjectTransfer, APartThatKeepsFailingEndsTheTransferCleanly) {
  REQUIRE_OBJECT_STORE();
  Faults s;
  // Ten faults outlast the four tries a part gets, so the part can never succeed.
  s.store->fault("GET", "/backups/db/x.dump", "500", 10, rangeOf(3, s.size));
  RunResult r = s.box.run(s.args("download"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, s.heading() +
                       "  error: download \"backups/db/x.dump\" (part 3 of 4): 500 Internal Server Error: "
                       "InternalError: We encountered an internal error. Please try again. (tried 4 times)\n")
      << r.out;
  // The first try and three retries, matching the "tried 4 times" in the message.
  EXPECT_EQ(s.getsOf(3), 4u);
  EXPECT_TRUE(filesIn(s.box.dir() + "/got").empty()) << "a temporary file is left";

  // Only four of the ten faults were used up. The six left would strike the copy's read of part 3
  // and hide the upload failure meant here.
  s.store->clearFaults();
  s.store->clearLog();
  s.store->fault("PUT", "partNumber=2&", "503", 10);
  r = s.box.run(s.args("copy"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, s.heading() +
                       "  error: upload \"mirror/prod/x.dump\" (part 2 of 4): 503 Service Unavailable: SlowDown: "
                       "Please reduce your request rate. (tried 4 times)\n")
      << r.out;
  EXPECT_EQ(countLines(s.store->log(), "PUT /mirror/prod/x.dump?partNumber=2&"), 4u);
  // The DELETE with the upload id aborts the multipart upload; otherwise the parts already sent
  // would stay in the storage.
  EXPECT_EQ(countLines(s.store->log(), "DELETE /mirror/prod/x.dump?uploadId="), 1u);
  EXPECT_TRUE(s.store->pendingUploads("mirror").empty());
  EXPECT_EQ(s.store->keys("mirror"), std::vector<std::string>{});

  // A refusal that would come again is not sent again.
  s.store->clearFaults();
  s.store->clearLog();
  s.store->fault("GET", "/backups/db/x.dump", "403", 10, rangeOf(1, s.size));
  r = s.box.run(s.args("copy"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  error: read \"backups/db/x.dump\" (part 1 of 4): 403 Forbidden: AccessDenied"),
            std::string::npos)
      << r.out;
  // A 403 gets no second try, so part 1 is asked for once, even though nine more faults are
  // waiting.
  EXPECT_EQ(s.getsOf(1), 1u);
  EXPECT_TRUE(s.store->pendingUploads("mirror").empty());
  expectNoSecret(r.out + r.err);
}

TEST(ObjectTransfer, TheUploadIsStartedAndCompletedAgainAfterAPassingFault) {
  REQUIRE_OBJECT_STORE();
  Faults s;
  // SlowDown twice on the start and twice on the completion: each is sent
  // again, and the copy ends as a clean one does.
  s.store->fault("POST", "/mirror/prod/x.dump?uploads", "503", 2);
  // This piece of the path matches the completion and not the start, whose query is ?uploads.
  s.store->fault("POST", "/mirror/prod/x.dump?uploadId=", "503", 2);
  RunResult r = s.box.run(s.args("copy"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, s.heading() + "  copied to mirror/prod/x.dump\n" + shaLine(s.content, "mirror/prod/x.dump"));
  EXPECT_TRUE(s.store->read("mirror", "prod/x.dump") == s.content);
  auto log = s.store->log();
  EXPECT_EQ(countLines(log, "POST /mirror/prod/x.dump?uploads= 503 fault"), 2u);
  EXPECT_EQ(countLines(log, "POST /mirror/prod/x.dump?uploads= 200"), 1u);
  // Two refused completions and the accepted one. The parts must not be sent again for this, which
  // the next check holds to four PUTs.
  EXPECT_EQ(countLines(log, "POST /mirror/prod/x.dump?uploadId="), 3u);
  EXPECT_EQ(countLines(log, "PUT /mirror/prod/x.dump?partNumber="), 4u) << "parts are sent once";
  EXPECT_TRUE(s.store->pendingUploads("mirror").empty());

  // A completion that keeps failing ends the copy with its status, and the
  // upload is aborted.
  s.store->clearLog();
  // The object of the first copy is still in the mirror, so this half judges by the abort and the
  // pending uploads, not by the bucket's keys.
  s.store->fault("POST", "/mirror/prod/x.dump?uploadId=", "503", 10);
  r = s.box.run(s.args("copy"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, s.heading() + "  error: upload \"mirror/prod/x.dump\": 503 Service Unavailable: SlowDown: "
                                 "Please reduce your request rate. (tried 4 times)\n");
  log = s.store->log();
  EXPECT_EQ(countLines(log, "POST /mirror/prod/x.dump?uploadId="), 4u);
  EXPECT_EQ(countLines(log, "DELETE /mirror/prod/x.dump?uploadId="), 1u);
  EXPECT_TRUE(s.store->pendingUploads("mirror").empty());
  expectNoSecret(r.out + r.err);
}

// A source storage of one object, db/shop-new.sql.gz, of `size` bytes and a
// time to come, whose reads never get their bytes: each tells `read`, then
// holds its answer back until the test ends.
struct HeldSource {
  // The two events work in opposite directions: read tells the test that the program is inside a
  // transfer, released lets the server's handler go on.
  fake::Server storage;
  fake::Event read, released;

  // The listing answers at once and names a single object; just the reads of that object are held.
  // The caller picks the size, and with it the number of parts the program plans.
  explicit HeldSource(int64_t size) {
    storage.onPath("/backups",
                   fake::status(200,
                                R"(<?xml version="1.0" encoding="UTF-8"?><ListBucketResult>)"
                                R"(<Contents><Key>db/shop-new.sql.gz</Key>)"
                                R"(<LastModified>2999-01-01T00:00:00.000Z</LastModified><Size>)" +
                                    std::to_string(size) +
                                    "</Size></Contents><IsTruncated>false</IsTruncated></ListBucketResult>",
                                "application/xml"));
    storage.onPathCall("/backups/db/shop-new.sql.gz", [this](const fake::Recorded&) {
      read.notify();
      // The program gets no answer while the test runs, so it can end only by the signal, not by a
      // finished or failed read.
      released.wait();
      return fake::status(503, "");
    });
  }
  // Runs before the members are destroyed, so a handler still waiting can return before the server
  // goes away.
  ~HeldSource() { released.notify(); }
};

// Ctrl-C while a backup file is read ends the transfer by its failure: a
// download leaves no temporary file, a copy no open multipart upload.
TEST(ObjectTransfer, CtrlCEndsATransferAndLeavesNothingBehind) {
  REQUIRE_OBJECT_STORE();
  struct Case {
    std::vector<std::string> args;
    std::string out;  // after the heading
  };
  const std::string download = "  error: download \"backups/db/shop-new.sql.gz\": interrupted\n";
  const std::vector<Case> cases = {
      {{"dbbackup", "download", "prod", "--download", "got"}, download},
      {{"dbbackup", "run", "prod", "shop/db", "--download", "got"}, "  backup triggered for shop/db\n" + download},
      {{"dbbackup", "copy", "prod"}, "  error: read \"backups/db/shop-new.sql.gz\": interrupted\n"},
  };
  for (const auto& c : cases) {
    const std::string name = c.args[1];
    // Stage and source are made anew for each case, so no file or upload of one case can be taken
    // for that of another.
    Stage s;
    HeldSource source(20 << 20);  // three parts: the copy is a multipart upload
    s.panel.seedProjects(fake::demoProjects());
    // Gives shop/db one backup configuration that points to destination d1, which the run case
    // needs; the other two cases only read the storage.
    s.panel.on("postgres.one", fake::ok({{"backups", json::array({{{"backupId", "k1"}, {"prefix", "db"},
                                                                    {"destinationId", "d1"}}})}}));
    s.panel.on("backup.manualBackupPostgres", fake::ok(nullptr));
    // The backups come from the held source, while the mirror stays in the real store, where
    // pending uploads can be listed.
    s.destinations({destination("d1", "main", source.storage.url())});
    s.mirrorEnv();
    const std::string got = s.box.dir() + "/got";
    fake::Running running = s.box.start(c.args);
    // The signal must wait for this: sent earlier, it could arrive before there is a temporary
    // file or an open upload to clean up.
    EXPECT_TRUE(source.read.wait()) << name;
    // What a Ctrl-C must not leave behind is there now.
    if (c.args[1] == "copy")
      EXPECT_EQ(s.store->pendingUploads("mirror"), std::vector<std::string>{"prod/shop-new.sql.gz"});
    else
      EXPECT_EQ(filesIn(got).size(), 1u) << name;
    running.signal(SIGINT);
    fake::RunResult r = running.wait();
    EXPECT_EQ(r.out, s.heading() + c.out) << name;
    EXPECT_EQ(r.err, "") << name;
    // 130 is 128 plus 2, the number of SIGINT, the shell's convention for a program ended by
    // Ctrl-C.
    EXPECT_EQ(r.status, 130) << name;
    // A copy never makes this folder, and filesIn answers an empty list for a missing one, so the
    // check holds for all three cases.
    EXPECT_EQ(filesIn(got), std::vector<std::string>{}) << name;
    EXPECT_EQ(s.store->pendingUploads("mirror"), std::vector<std::string>{}) << name;
    expectNoSecret(r.out + r.err);
  }
}

TEST(ObjectTransfer, ProgressShowsOnATerminalOnly) {
  REQUIRE_OBJECT_STORE();
  Faults s;
  // `script` runs the program on a pseudo-terminal and writes what it shows.
  const std::string bin = VANTOREL_BIN;
  // With script, -c gives the command, -q drops its own messages and -e passes on the program's
  // exit status, without which the status checks would mean nothing. The typescript goes to
  // /dev/null. On the pseudo-terminal both output streams arrive together in out.
  auto onTerminal = [&](const std::string& extra) {
    return s.box.runWith("/usr/bin/script",
                         {"-qec", bin + " dbbackup download prod --search db/ --part-size 1 --download t" + extra,
                          "/dev/null"});
  };
  RunResult shown = onTerminal("");
  EXPECT_EQ(shown.status, 0) << shown.out;
  EXPECT_NE(shown.out.find("prod: x.dump 3.5 MiB of 3.5 MiB"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("downloaded t/prod-x.dump"), std::string::npos) << shown.out;
  // Even on a terminal, --json must keep the progress text out, since it would mix with the
  // records.
  RunResult json = onTerminal(" --json");
  EXPECT_EQ(json.status, 0) << json.out;
  EXPECT_EQ(json.out.find(" of 3.5 MiB"), std::string::npos) << json.out;
  // Piped, standard error stays empty.
  RunResult piped = s.box.run(s.args("download"));
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.status, 0);
}
