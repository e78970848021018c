// What is written to and read from the storage's XML, in process.
#include "storage/s3_xml.h"

#include <gtest/gtest.h>

#include "storage/s3_client.h"

using namespace vantorel;

namespace {

TEST(S3XML, CompletionListsThePartsInOrderWithTheirETagsEscaped) {
  const std::string open = "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">";
  struct Case {
    std::vector<std::string> etags;
    std::string parts;
  };
  const std::vector<Case> cases = {
      {{"\"a1\"", "\"b2\""},
       "<Part><PartNumber>1</PartNumber><ETag>\"a1\"</ETag></Part>"
       "<Part><PartNumber>2</PartNumber><ETag>\"b2\"</ETag></Part>"},
      // A hostile storage's ETag cannot add elements of its own.
      {{"x</ETag><Part>&", "<>"},
       "<Part><PartNumber>1</PartNumber><ETag>x&lt;/ETag&gt;&lt;Part&gt;&amp;</ETag></Part>"
       "<Part><PartNumber>2</PartNumber><ETag>&lt;&gt;</ETag></Part>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(completionBody(c.etags), open + c.parts + "</CompleteMultipartUpload>");
}

TEST(S3XML, ARefusalKeepsItsStatus) {
  for (long status : {403L, 404L, 500L, 503L}) {
    S3Reply reply;
    reply.status = status;
    reply.body = "<Error><Code>SlowDown</Code><Message>Please reduce your request rate.</Message></Error>";
    const Err err = storageError("upload \"b/k\"", reply);
    EXPECT_EQ(err.kind(), Failure::Refused) << status;
    EXPECT_EQ(err.status(), status);
    EXPECT_EQ(err.text().rfind("upload \"b/k\": " + std::to_string(status) + " ", 0), 0u) << err.text();
  }
}

}  // namespace
