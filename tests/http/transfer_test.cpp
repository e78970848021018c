// The rules of one exchange that need no peer: which redirects may be
// followed, with which method, and which header values may be sent.
#include "http/transfer.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace {

TEST(Transfer, WhichRedirectsMayBeFollowed) {
  struct Case {
    std::string from, to;
    Redirects rule;
    bool follows;
  };
  const std::vector<Case> cases = {
      {"https://panel.example/api/x", "https://panel.example/api/y", Redirects::SameOrigin, true},
      {"https://panel.example/api/x", "https://PANEL.example:443/y?z=1", Redirects::SameOrigin, true},
      {"http://127.0.0.1:3000/api/x", "http://127.0.0.1:3000/login", Redirects::SameOrigin, true},
      {"https://panel.example/api/x", "https://evil.example/api/x", Redirects::SameOrigin, false},
      {"https://panel.example/api/x", "https://panel.example:8443/api/x", Redirects::SameOrigin, false},
      {"https://panel.example/api/x", "http://panel.example/api/x", Redirects::SameOrigin, false},
      {"http://panel.example/api/x", "https://panel.example/api/x", Redirects::SameOrigin, false},
      {"http://127.0.0.1:3000/api/x", "http://127.0.0.1:3001/api/x", Redirects::SameOrigin, false},
      {"http://127.0.0.1:3000/api/x", "http://localhost:3000/api/x", Redirects::SameOrigin, false},
      {"https://panel.example/api/x", "ftp://panel.example/x", Redirects::SameOrigin, false},
      {"https://panel.example/api/x", "not a url", Redirects::SameOrigin, false},
      // A webhook carries nothing of ours: any host, but never down to plain http.
      {"https://hooks.example/x", "https://elsewhere.example/y", Redirects::AnyHost, true},
      {"http://hooks.example/x", "http://elsewhere.example/y", Redirects::AnyHost, true},
      {"http://hooks.example/x", "https://elsewhere.example/y", Redirects::AnyHost, true},
      {"https://hooks.example/x", "http://hooks.example/x", Redirects::AnyHost, false},
      {"https://hooks.example/x", "file:///etc/passwd", Redirects::AnyHost, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mayFollow(c.from, c.to, c.rule), c.follows) << c.from << " -> " << c.to;
}

TEST(Transfer, MethodAfterARedirect) {
  struct Case {
    long status;
    std::string method, next;
  };
  const std::vector<Case> cases = {
      {301, "POST", "GET"},  {302, "POST", "GET"},      {303, "POST", "GET"}, {303, "DELETE", "GET"},
      {303, "HEAD", "HEAD"}, {301, "DELETE", "DELETE"}, {302, "GET", "GET"},  {307, "POST", "POST"},
      {308, "POST", "POST"}, {307, "DELETE", "DELETE"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(redirectMethod(c.status, c.method), c.next) << c.status << " " << c.method;
}

TEST(Transfer, HeaderValuesWithControlCharactersAreRefusedWithoutShowingThem) {
  struct Case {
    std::string header;
    std::string error;  // "" when accepted
  };
  const std::vector<Case> cases = {
      {"X-Api-Key: dk_abc-123.XYZ", ""},
      {"Authorization: Bearer tok en", ""},
      {"X-Api-Key: k\r\nX-Injected: yes", "header X-Api-Key holds a control character; request not sent"},
      {"X-Api-Key: k\nX-Injected: yes", "header X-Api-Key holds a control character; request not sent"},
      {"Origin: https://p.example\r", "header Origin holds a control character; request not sent"},
      {"Authorization: Bearer \x01secret", "header Authorization holds a control character; request not sent"},
      {"X-Api-Key: tab\tkey", "header X-Api-Key holds a control character; request not sent"},
      {"X-Api-Key: del\x7fkey", "header X-Api-Key holds a control character; request not sent"},
  };
  for (const auto& c : cases) {
    curl_slist* list = nullptr;
    Err err = headerList({"Content-Type: application/json", c.header}, &list);
    EXPECT_EQ(err.text(), c.error) << c.header;
    EXPECT_EQ(list == nullptr, !c.error.empty());
    curl_slist_free_all(list);
  }
}

}  // namespace
