#include "panel/domains.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace {

using json = nlohmann::json;

TEST(DomainURL, SchemeHostAndPath) {
  struct Case {
    std::string name;
    json domain;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"https true", {{"host", "api.shop.test"}, {"https", true}, {"path", "/"}}, "https://api.shop.test/"},
      {"https false", {{"host", "blog.test"}, {"https", false}, {"path", ""}}, "http://blog.test"},
      {"https as text", {{"host", "old.shop.test"}, {"https", "true"}, {"path", "/v1"}}, "http://old.shop.test/v1"},
      {"https as number", {{"host", "one.test"}, {"https", 1}}, "http://one.test"},
      {"https null", {{"host", "null.test"}, {"https", nullptr}}, "http://null.test"},
      {"no https member", {{"host", "web.shop.test"}, {"domainId", "d-9"}}, "http://web.shop.test"},
      {"path without slash is joined as it is", {{"host", "a.test"}, {"https", true}, {"path", "app"}},
       "https://a.testapp"},
      {"path null", {{"host", "a.test"}, {"path", nullptr}}, "http://a.test"},
      {"no host", {{"https", true}, {"path", "/x"}}, "https:///x"},
      {"host as number", {{"host", 5}}, "http://5"},
      {"empty object", json::object(), "http://"},
      {"not an object", "api.shop.test", "http://"},
      {"null", nullptr, "http://"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(domainURL(c.domain), c.url) << c.name;
}

}  // namespace
