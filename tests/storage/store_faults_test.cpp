// The test object store itself: the faults it puts into requests on demand
// and the multipart uploads it answers for, seen by signed requests.
#include <httplib.h>

#include <ctime>
#include <map>

#include "storage/sigv4.h"
#include "support/storage_fixture.h"

namespace {

using namespace backup_test;

struct Answer {
  bool connected = false;  // a whole answer came back
  int status = 0;
  std::string body;
  httplib::Headers headers;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// `method` of "/bucket/key" with `query` (plain, not encoded), signed with
// the fixture's key through the checking proxy.
Answer call(const fake::ObjectStore& store, const std::string& method, const std::string& path,
            const std::vector<std::pair<std::string, std::string>>& query = {}, const std::string& body = "",
            const std::map<std::string, std::string>& extra = {}) {
  vantorel::SignRequest request{method, path, query, extra};
  request.headers["host"] = store.endpoint();
  request.headers["x-amz-date"] = vantorel::amzDate(std::time(nullptr));
  request.headers["x-amz-content-sha256"] = vantorel::sha256Hex(body);
  httplib::Headers headers;
  for (const auto& [name, value] : request.headers)
    if (name != "host")
      headers.emplace(name, value);
  headers.emplace("Authorization", vantorel::authorization(request, {kAccess, kSecret, "us-east-1"}));
  std::string target = vantorel::uriEncode(path, true);
  if (!query.empty())
    target += "?" + vantorel::canonicalQuery(query);
  httplib::Client client("127.0.0.1", std::stoi(store.endpoint().substr(store.endpoint().find(':') + 1)));
  client.set_read_timeout(30, 0);
  httplib::Request r;
  r.method = method;
  r.path = target;
  r.headers = headers;
  r.body = body;
  if (!body.empty())
    r.set_header("Content-Type", "application/octet-stream");
  auto result = client.send(r);
  Answer answer;
  if (result) {
    answer.connected = true;
    answer.status = result->status;
    answer.body = result->body;
    answer.headers = result->headers;
  }
  return answer;
}

// The UploadId of an InitiateMultipartUploadResult.
std::string uploadIdOf(const std::string& body) {
  const size_t from = body.find("<UploadId>") + 10;
  return body.substr(from, body.find("</UploadId>") - from);
}

TEST(StoreFaults, ARuleIsSpentAfterItsCount) {
  REQUIRE_OBJECT_STORE();
  fake::ObjectStore store({{kAccess, kSecret}});
  store.createBucket("backups");
  store.put("backups", "db/f", "0123456789");
  store.fault("GET", "/backups/db/f", "503", 2);
  store.fault("PUT", "/backups/db/g", "500", 1);
  for (int i = 0; i < 2; ++i) {
    Answer a = call(store, "GET", "/backups/db/f");
    EXPECT_EQ(a.status, 503);
    EXPECT_NE(a.body.find("<Code>SlowDown</Code><Message>Please reduce your request rate.</Message>"),
              std::string::npos)
        << a.body;
  }
  EXPECT_EQ(call(store, "GET", "/backups/db/f").body, "0123456789");
  // A refused upload stores nothing; its body was read, so the answer arrives.
  Answer refused = call(store, "PUT", "/backups/db/g", {}, std::string(100000, 'g'));
  EXPECT_EQ(refused.status, 500);
  EXPECT_NE(refused.body.find("<Code>InternalError</Code>"), std::string::npos) << refused.body;
  EXPECT_EQ(store.keys("backups"), std::vector<std::string>{"db/f"});
  EXPECT_EQ(call(store, "PUT", "/backups/db/g", {}, "ggg").status, 200);
  EXPECT_EQ(store.read("backups", "db/g"), "ggg");

  // Cleared rules no longer apply, spent or not.
  store.fault("GET", "", "403", 5);
  store.clearFaults();
  EXPECT_EQ(call(store, "GET", "/backups/db/f").status, 200);
  EXPECT_EQ(store.log(), (std::vector<std::string>{
                             "GET /backups/db/f 503 fault", "GET /backups/db/f 503 fault", "GET /backups/db/f 200",
                             "PUT /backups/db/g 500 fault", "PUT /backups/db/g 200", "GET /backups/db/f 200"}));
}

TEST(StoreFaults, ResetsBreakTheConnectionAndRangesAreRelayed) {
  REQUIRE_OBJECT_STORE();
  fake::ObjectStore store({{kAccess, kSecret}});
  store.createBucket("backups");
  const std::string content(1 << 20, 'x');
  store.put("backups", "big", content);
  store.fault("GET", "/backups/big", "reset", 1, "bytes=0-524287");
  store.fault("GET", "/backups/big", "reset-midway", 1);
  // The reset is for its range only; another range gets the next rule.
  Answer other = call(store, "GET", "/backups/big", {}, "", {{"range", "bytes=524288-1048575"}});
  EXPECT_FALSE(other.connected);
  Answer reset = call(store, "GET", "/backups/big", {}, "", {{"range", "bytes=0-524287"}});
  EXPECT_FALSE(reset.connected);
  Answer whole = call(store, "GET", "/backups/big", {}, "", {{"range", "bytes=0-524287"}});
  EXPECT_EQ(whole.status, 206);
  EXPECT_EQ(whole.header("Content-Range"), "bytes 0-524287/1048576");
  EXPECT_EQ(whole.body.size(), 524288u);
  Answer last = call(store, "GET", "/backups/big", {}, "", {{"range", "bytes=1048000-2000000"}});
  EXPECT_EQ(last.header("Content-Range"), "bytes 1048000-1048575/1048576");
  EXPECT_EQ(last.body.size(), 576u);
  EXPECT_EQ(store.log(), (std::vector<std::string>{"GET /backups/big 206 range=bytes=524288-1048575 reset-midway",
                                                   "GET /backups/big 0 range=bytes=0-524287 reset",
                                                   "GET /backups/big 206 range=bytes=0-524287",
                                                   "GET /backups/big 206 range=bytes=1048000-2000000"}));

  // The server ignores If-Match; the proxy does not.
  const std::string etag = whole.header("ETag");
  EXPECT_EQ(call(store, "GET", "/backups/big", {}, "", {{"if-match", etag}}).status, 200);
  EXPECT_EQ(call(store, "GET", "/backups/big", {}, "", {{"if-match", "\"0123\""}}).status, 412);
}

TEST(StoreFaults, UnfinishedUploadsAreListedAndAborted) {
  REQUIRE_OBJECT_STORE();
  fake::ObjectStore store({{kAccess, kSecret}});
  store.createBucket("mirror");
  Answer started = call(store, "POST", "/mirror/prod/big", {{"uploads", ""}});
  ASSERT_EQ(started.status, 200) << started.body;
  const std::string id = uploadIdOf(started.body);
  EXPECT_EQ(call(store, "PUT", "/mirror/prod/big", {{"partNumber", "1"}, {"uploadId", id}}, "part one").status, 200);
  EXPECT_EQ(store.pendingUploads("mirror"), std::vector<std::string>{"prod/big"});
  Answer listed = call(store, "GET", "/mirror", {{"uploads", ""}});
  EXPECT_EQ(listed.status, 200);
  EXPECT_NE(listed.body.find("<Upload><Key>prod/big</Key><UploadId>" + id + "</UploadId>"), std::string::npos)
      << listed.body;

  // The abort is done though its answer is cut; once more, it finds nothing.
  store.fault("DELETE", "/mirror/prod/big?uploadId=", "reset-midway", 1);
  EXPECT_FALSE(call(store, "DELETE", "/mirror/prod/big", {{"uploadId", id}}).connected);
  EXPECT_TRUE(store.pendingUploads("mirror").empty());
  EXPECT_EQ(call(store, "DELETE", "/mirror/prod/big", {{"uploadId", id}}).status, 404);
  EXPECT_EQ(call(store, "GET", "/mirror", {{"uploads", ""}}).body.find("<Upload>"), std::string::npos);
  // An aborted upload takes no more parts and cannot be completed.
  Answer late = call(store, "PUT", "/mirror/prod/big", {{"partNumber", "2"}, {"uploadId", id}}, "part two");
  EXPECT_EQ(late.status, 404);
  EXPECT_NE(late.body.find("<Code>NoSuchUpload</Code>"), std::string::npos) << late.body;
  EXPECT_EQ(call(store, "POST", "/mirror/prod/big", {{"uploadId", id}}, "<CompleteMultipartUpload/>").status, 404);
  EXPECT_TRUE(store.keys("mirror").empty());

  const std::string other = uploadIdOf(call(store, "POST", "/mirror/prod/other", {{"uploads", ""}}).body);
  EXPECT_EQ(call(store, "DELETE", "/mirror/prod/other", {{"uploadId", other}}).status, 204);
  EXPECT_TRUE(store.pendingUploads("mirror").empty());
}

}  // namespace
