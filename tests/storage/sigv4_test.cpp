// Request signing, checked against the worked examples that AWS publishes
// for S3 (fixed clock 20130524T000000Z, bucket examplebucket).
#include <gtest/gtest.h>

#include "storage/sigv4.h"

using namespace vantorel;

namespace {

const SignKey kExampleKey{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "us-east-1"};

std::string signatureOf(const std::string& authorizationValue) {
  return authorizationValue.substr(authorizationValue.find("Signature=") + 10);
}

TEST(SigV4, PublishedExamples) {
  struct Case {
    std::string name;
    SignRequest request;
    std::string signedHeaders, signature;
  };
  const std::string host = "examplebucket.s3.amazonaws.com";
  const std::string date = "20130524T000000Z";
  const std::vector<Case> cases = {
      {"get object with range",
       {"GET",
        "/test.txt",
        {},
        {{"host", host}, {"range", "bytes=0-9"}, {"x-amz-content-sha256", kEmptyPayloadHash}, {"x-amz-date", date}}},
       "host;range;x-amz-content-sha256;x-amz-date",
       "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
      {"put object with a $ in the key",
       {"PUT",
        "/test$file.text",
        {},
        {{"host", host},
         {"date", "Fri, 24 May 2013 00:00:00 GMT"},
         {"x-amz-content-sha256", sha256Hex("Welcome to Amazon S3.")},
         {"x-amz-date", date},
         {"x-amz-storage-class", "REDUCED_REDUNDANCY"}}},
       "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class",
       "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
      {"list with parameters given out of order",
       {"GET",
        "/",
        {{"prefix", "J"}, {"max-keys", "2"}},
        {{"host", host}, {"x-amz-content-sha256", kEmptyPayloadHash}, {"x-amz-date", date}}},
       "host;x-amz-content-sha256;x-amz-date",
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
      {"sub-resource with an empty value",
       {"GET",
        "/",
        {{"lifecycle", ""}},
        {{"host", host}, {"x-amz-content-sha256", kEmptyPayloadHash}, {"x-amz-date", date}}},
       "host;x-amz-content-sha256;x-amz-date",
       "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
  };
  for (const auto& c : cases) {
    std::string value = authorization(c.request, kExampleKey);
    EXPECT_EQ(value, "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
                     "SignedHeaders=" + c.signedHeaders + ", Signature=" + c.signature)
        << c.name;
    EXPECT_EQ(signatureOf(value), c.signature) << c.name;
  }
}

TEST(SigV4, Encoding) {
  struct Case {
    std::string text;
    bool keepSlash;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {"backups/db 2026-01-01.sql.gz", true, "backups/db%202026-01-01.sql.gz"},
      {"a/b", false, "a%2Fb"},
      {"A-Z_a.z~09", false, "A-Z_a.z~09"},
      {"+=&?#%*", true, "%2B%3D%26%3F%23%25%2A"},
      {"\xc3\xa9t\xc3\xa9", true, "%C3%A9t%C3%A9"},
      {"", true, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(uriEncode(c.text, c.keepSlash), c.encoded) << c.text;

  EXPECT_EQ(canonicalQuery({{"prefix", "a b/c"}, {"list-type", "2"}, {"continuation-token", "x+y="}, {"uploads", ""}}),
            "continuation-token=x%2By%3D&list-type=2&prefix=a%20b%2Fc&uploads=");
  EXPECT_EQ(canonicalQuery({}), "");
}

TEST(SigV4, ClockForm) {
  EXPECT_EQ(amzDate(1369353600), "20130524T000000Z");
  EXPECT_EQ(amzDate(0), "19700101T000000Z");
}

}  // namespace
