// The TLS probe against real TLS servers on loopback, and day counting.
#include "tls/probe.h"

#include <gtest/gtest.h>

#include "support/silent_listener.h"
#include "support/tls_server.h"

using namespace vantorel;
using Clock = std::chrono::system_clock;

namespace {

using namespace std::chrono_literals;

// The comparison starts at 0 and covers at most `prefix.size()` characters, so a text shorter than
// the prefix compares unequal and gives false without throwing.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(TLSProbe, ReturnsTheServedCertificateWithoutJudgingIt) {
  struct Case {
    const char* what;
    fake::Pem pem;
    std::string issuer;
    int64_t days;
    std::vector<std::string> names;
  };
  fake::CertSpec many;
  many.commonName = "shop.example";
  many.dnsNames = {"shop.example", "www.shop.example"};
  many.issuerCN = "Shop CA";
  // The extra hour absorbs the time that passes before `daysLeft` reads the clock: with exactly 5
  // days the count would already have dropped to 4.
  many.notAfter = 24h * 5 + 1h;
  // The expired certificate ended 10 days and 1 hour ago; cut toward zero that is -10, where
  // rounding down would give -11.
  const std::vector<Case> cases = {
      {"valid", fake::validCert("localhost", 60), fake::kTestCA, 60, {"localhost"}},
      {"expired", fake::expiredCert("localhost", 10), fake::kTestCA, -10, {"localhost"}},
      {"self-signed for another name", fake::selfSignedCert("other.example"), "other.example", 30, {"other.example"}},
      {"several names", fake::makeCert(many), "Shop CA", 5, {"shop.example", "www.shop.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own server on an ephemeral port, so the recorded names hold just this
    // probe's hello.
    fake::TLSServer server(c.pem);
    ASSERT_TRUE(server.bound());
    auto [cert, err] = probeTLS("localhost", server.port());
    ASSERT_FALSE(err) << err.text();
    EXPECT_EQ(cert.issuerCN, c.issuer);
    EXPECT_EQ(daysLeft(cert.notAfter), c.days);
    EXPECT_EQ(cert.dnsNames, c.names);
    EXPECT_EQ(server.serverNames(), std::vector<std::string>{"localhost"});  // SNI is the host
  }
}

TEST(TLSProbe, AddressLiteralSendsNoServerName) {
  fake::TLSServer server(fake::validCert("127.0.0.1"));
  auto [cert, err] = probeTLS("127.0.0.1", server.port());
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(cert.dnsNames, std::vector<std::string>{"127.0.0.1"});
  // One empty entry means that a hello arrived without a name; an empty list would mean that no
  // hello was recorded.
  EXPECT_EQ(server.serverNames(), std::vector<std::string>{""});
}

TEST(TLSProbe, FailuresAreErrorsNeverCrashes) {
  fake::BrokenCertServer broken;
  fake::ClosedPort closed;  // refuses every connection, held for the whole test
  const int refusedPort = closed.port();

  const std::string longLabel(70, 'a');  // refused by the resolver itself: no query leaves the host
  struct Case {
    std::string host;
    int port;
    std::string prefix;
  };
  // The first two prefixes end at the colon before the cause, whose wording is left open; the
  // other three give the message up to its last word. A host with colons fails once the port is
  // joined to it: "::1" and 443 become "::1:443".
  const std::vector<Case> cases = {
      {"localhost", broken.port(), "tls handshake with localhost:" + std::to_string(broken.port()) + ": "},
      {longLabel + ".invalid", 443, "lookup " + longLabel + ".invalid: "},
      {"example.com:8443", 443, "address example.com:8443:443: too many colons in address"},
      {"::1", 443, "address ::1:443: too many colons in address"},
      {"127.0.0.1", refusedPort, "connect 127.0.0.1:" + std::to_string(refusedPort) + ": connection refused"},
  };
  for (const Case& c : cases) {
    auto [cert, err] = probeTLS(c.host, c.port, 2s);
    ASSERT_TRUE(err) << c.host;
    EXPECT_TRUE(startsWith(err.text(), c.prefix)) << err.text();
    EXPECT_GT(err.text().size(), c.prefix.size() - 1);
  }
}

TEST(TLSProbe, OneLimitCoversTheHandshake) {
  fake::SilentServer silent;
  // The server accepts but never answers the hello, so the call has to end by its own limit, which
  // the message repeats.
  auto [cert, err] = probeTLS("127.0.0.1", silent.port(), 300ms);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "tls handshake with 127.0.0.1:" + std::to_string(silent.port()) + ": timed out after 300ms");
  EXPECT_EQ(silent.accepted(), 1);  // the connection itself succeeded
}

TEST(DaysLeft, TruncatesTowardZero) {
  // -36h is -1.5 days and must give -1, not -2, while -12h gives 0 just as 23h 59min does. No
  // offset is a whole number of days, because the clock moves on between building the time and
  // counting.
  const std::vector<std::pair<std::chrono::seconds, int64_t>> cases = {
      {24h * 13 + 23h, 13}, {-12h, 0},         {-36h, -1}, {23h + 59min, 0},
      {24h * 14 + 1h, 14},  {24h * 14 - 1s, 13}, {-24h * 3 - 1h, -3},
  };
  for (const auto& [offset, days] : cases)
    EXPECT_EQ(daysLeft(Clock::now() + offset), days) << offset.count();
}

TEST(UTCDate, IsTheDateInUTC) {
  EXPECT_EQ(utcDate(Clock::from_time_t(0)), "1970-01-01");
  // Two neighbouring seconds around midnight: in a zone away from UTC, a conversion to local time
  // would put one of them on the wrong date.
  EXPECT_EQ(utcDate(Clock::from_time_t(1767225599)), "2025-12-31");  // 23:59:59 UTC
  EXPECT_EQ(utcDate(Clock::from_time_t(1767225600)), "2026-01-01");
}

}  // namespace
