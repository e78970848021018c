// The one reading of URLs and host:port that every client shares.
#include "http/url.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace {

TEST(URL, GoodURLsTakenApart) {
  struct Case {
    std::string text;
    std::string scheme, host;
    int port;
    std::string path, query, origin, hostPort, target, shown;
  };
  const std::vector<Case> cases = {
      {"https://p.example", "https", "p.example", 443, "", "", "https://p.example", "p.example:443", "/",
       "https://p.example"},
      {"http://127.0.0.1:3000", "http", "127.0.0.1", 3000, "", "", "http://127.0.0.1:3000", "127.0.0.1:3000", "/",
       "http://127.0.0.1:3000"},
      {"http://[::1]:3000/sub/", "http", "::1", 3000, "/sub/", "", "http://[::1]:3000", "[::1]:3000", "/sub/",
       "http://[::1]:3000/sub/"},
      {"HTTPS://P.Example:443/a/b?c=1&d=%20#frag", "https", "P.Example", 443, "/a/b", "c=1&d=%20",
       "https://p.example", "P.Example:443", "/a/b?c=1&d=%20", "https://P.Example/a/b?c=1&d=%20"},
      {"http://user:pw@10.0.0.5:8080/x", "http", "10.0.0.5", 8080, "/x", "", "http://10.0.0.5:8080",
       "10.0.0.5:8080", "/x", "http://10.0.0.5:8080/x"},
      {"ws://h?x=@y", "ws", "h", 80, "", "x=@y", "ws://h", "h:80", "/?x=@y", "ws://h?x=@y"},
      {"wss://[2001:db8::1]", "wss", "2001:db8::1", 443, "", "", "wss://[2001:db8::1]", "[2001:db8::1]:443", "/",
       "wss://[2001:db8::1]"},
      {"ftp://x", "ftp", "x", 0, "", "", "ftp://x", "x:0", "/", "ftp://x"},
      {"http://h:80/", "http", "h", 80, "/", "", "http://h", "h:80", "/", "http://h/"},
  };
  for (const auto& c : cases) {
    auto [url, err] = parseURL(c.text);
    ASSERT_FALSE(err) << c.text << ": " << err.text();
    EXPECT_EQ(url.scheme, c.scheme) << c.text;
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_EQ(url.path, c.path) << c.text;
    EXPECT_EQ(url.query, c.query) << c.text;
    EXPECT_EQ(url.origin(), c.origin) << c.text;
    EXPECT_EQ(url.hostPort(), c.hostPort) << c.text;
    EXPECT_EQ(url.target(), c.target) << c.text;
    EXPECT_EQ(url.text(), c.shown) << c.text;
  }
}

TEST(URL, BadURLsSayWhy) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not-a-url", "not a URL (scheme://host)"},
      {"", "not a URL (scheme://host)"},
      {"://h", "not a URL (scheme://host)"},
      {"1http://h", "not a URL (scheme://host)"},
      {"http://", "no host in URL"},
      {"http:///x", "no host in URL"},
      {"http://user@", "no host in URL"},
      {"http://:80", "no host in URL"},
      {"http://exa mple.com", "blank or control character in URL"},
      {"http://h/\tx", "blank or control character in URL"},
      {"http://h/x\x7f", "blank or control character in URL"},
      {"http://[::1", "bad host \"[::1\""},
      {"http://[::1]x", "bad host \"[::1]x\""},
      {"http://[zz::1]", "bad host \"[zz::1]\""},
      {"http://h<x>", "bad host \"h<x>\""},
      {"http://h:0", "port is not a number in 1-65535"},
      {"http://h:99999", "port is not a number in 1-65535"},
      {"http://h:65536", "port is not a number in 1-65535"},
      {"http://h:", "port is not a number in 1-65535"},
      {"http://h:+80", "port is not a number in 1-65535"},
      {"http://h:1:2", "bad host \"h:1:2\""},
  };
  for (const auto& [text, why] : cases) {
    auto [url, err] = parseURL(text);
    ASSERT_TRUE(err) << text;
    EXPECT_EQ(err.text(), why) << text;
  }
}

TEST(URL, HostAndPortAsDialersTakeThem) {
  struct Case {
    std::string address;
    PortRule rule;
    std::string host, port, error;  // error "" when accepted
  };
  const std::vector<Case> cases = {
      {"example.com:443", PortRule::Required, "example.com", "443", ""},
      {"[::1]:443", PortRule::Required, "::1", "443", ""},
      {"s3.example.com", PortRule::Optional, "s3.example.com", "", ""},
      {"minio_1:9000", PortRule::Optional, "minio_1", "9000", ""},
      {"[2001:db8::1]", PortRule::Optional, "2001:db8::1", "", ""},
      {"example.com", PortRule::Required, "", "", "missing port in address"},
      {"[::1]", PortRule::Required, "", "", "missing port in address"},
      {"[::1:443", PortRule::Required, "", "", "missing ']' in address"},
      {"[::1]x:443", PortRule::Required, "", "", "unexpected ']' in address"},
      {"example.com:8443:443", PortRule::Required, "", "", "too many colons in address"},
      {"::1:443", PortRule::Required, "", "", "too many colons in address"},
      {"s3.example.com/bucket", PortRule::Optional, "", "", "bad host in address"},
      {"", PortRule::Optional, "", "", "bad host in address"},
      {"h:0", PortRule::Optional, "", "", "bad port in address"},
      {"h:", PortRule::Optional, "", "", "bad port in address"},
      {"h:65536", PortRule::Optional, "", "", "bad port in address"},
  };
  for (const auto& c : cases) {
    auto [split, err] = parseHostPort(c.address, c.rule);
    EXPECT_EQ(err.text(), c.error) << c.address;
    if (c.error.empty()) {
      EXPECT_EQ(split.host, c.host) << c.address;
      EXPECT_EQ(split.port, c.port) << c.address;
    }
  }
}

TEST(URL, RedirectTargetsReadAgainstTheRequest) {
  struct Case {
    std::string from, location;
    Redirects rule;
    std::string next, error;  // error "" when followed
  };
  const std::string elsewhere = "redirected to another host: ";
  const std::string hint = "; update the panel's address";
  const std::vector<Case> cases = {
      {"http://127.0.0.1:3000/api/x", "/login", Redirects::SameOrigin, "http://127.0.0.1:3000/login", ""},
      {"http://127.0.0.1:3000/api/x/y", "z?a=1", Redirects::SameOrigin, "http://127.0.0.1:3000/api/x/z?a=1", ""},
      {"http://127.0.0.1:3000/api/x/y", "../z", Redirects::SameOrigin, "http://127.0.0.1:3000/api/z", ""},
      {"http://127.0.0.1:3000/api/x", "?page=2", Redirects::SameOrigin, "http://127.0.0.1:3000/api/x?page=2", ""},
      {"https://p.example/a", "https://P.EXAMPLE:443/b", Redirects::SameOrigin, "https://P.EXAMPLE/b", ""},
      {"https://p.example/a", "//evil.example/b", Redirects::SameOrigin, "",
       elsewhere + "https://evil.example/b" + hint},
      {"https://p.example/a", "//evil.example/b", Redirects::AnyHost, "https://evil.example/b", ""},
      {"https://p.example/a", "http://p.example/a", Redirects::AnyHost, "", elsewhere + "http://p.example/a" + hint},
      {"https://p.example/a", "http://[::1", Redirects::AnyHost, "", elsewhere + "http://[::1" + hint},
  };
  for (const auto& c : cases) {
    auto [next, err] = redirectTarget(c.from, c.location, c.rule);
    EXPECT_EQ(err.text(), c.error) << c.location;
    EXPECT_EQ(next, c.next) << c.location;
  }
}

TEST(URL, PasswordsAreMaskedForShowing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://user:s3cret@p.example/x", "https://user:***@p.example/x"},
      {"https://user@p.example", "https://user@p.example"},
      {"https://p.example/x?a=b:c@d", "https://p.example/x?a=b:c@d"},
      {"ftp://u:p:q@h", "ftp://u:***@h"},
      {"not a url", "not a url"},
  };
  for (const auto& [text, shown] : cases)
    EXPECT_EQ(maskUserinfo(text), shown) << text;
}

}  // namespace
