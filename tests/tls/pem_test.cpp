#include "tls/pem.h"

#include <gtest/gtest.h>

#include "support/test_certs.h"

using namespace vantorel;

namespace {

using fake::CertFields;
using fake::KeyKind;

// The server certificate of a fresh key and a certificate made from `fields`.
ServerCert certOf(KeyKind kind, const CertFields& fields) {
  const std::string key = fake::newKey(kind);
  auto [cert, err] = loadPair(fake::newCert(key, fields), key);
  EXPECT_FALSE(err) << err.text();
  return cert;
}

// The certificates the host cases run against, made once.
struct Certs {
  // Two DNS names, one a wildcard, and two IP addresses; its common name
  // names a host that it does not cover.
  ServerCert mixed = certOf(KeyKind::RSA, CertFields()
                                              .cn("cn-only.example.com")
                                              .dns({"www.example.org", "*.shop.example.com"})
                                              .ips({"10.0.0.7", "2001:db8::1"}));
  // One DNS name in mixed case and no IP address.
  ServerCert dnsOnly = certOf(KeyKind::EC, CertFields().dns({"Api.Example.COM"}));
  // IP addresses alone.
  ServerCert ipOnly = certOf(KeyKind::EC, CertFields().cn("ip.example.com").ips({"192.0.2.1"}));
  // A "*" that is not the first label.
  ServerCert innerStar = certOf(KeyKind::EC, CertFields().dns({"a.*.example.net"}));
};

const Certs& certs() {
  static const Certs c;
  return c;
}

TEST(PEM, LoadPairReadsTheNamesInOrder) {
  const ServerCert& mixed = certs().mixed;
  EXPECT_EQ(mixed.dnsNames, (std::vector<std::string>{"www.example.org", "*.shop.example.com"}));
  ASSERT_EQ(mixed.ipNames.size(), 2u);
  for (const std::string& ip : mixed.ipNames)
    EXPECT_EQ(ip.size(), 16u);
  EXPECT_TRUE(certs().ipOnly.dnsNames.empty());
}

TEST(PEM, CoversMatchesHostNamesAndAddresses) {
  const std::string mixedDNS = "its DNS names are www.example.org, *.shop.example.com";
  const std::string mixedIPs = "its IP addresses are 10.0.0.7, 2001:db8::1";
  struct Case {
    const ServerCert* cert;
    std::string host;
    std::string error;  // "" when covered
  };
  const Certs& c = certs();
  const std::vector<Case> cases = {
      // DNS names: exact, in any case, one trailing dot ignored.
      {&c.mixed, "www.example.org", ""},
      {&c.mixed, "WWW.Example.ORG", ""},
      {&c.mixed, "www.example.org.", ""},
      {&c.mixed, "www.example.org..", mixedDNS},
      {&c.mixed, "example.org", mixedDNS},
      {&c.mixed, "www.example.org.evil", mixedDNS},
      {&c.dnsOnly, "api.example.com", ""},
      {&c.dnsOnly, "API.EXAMPLE.COM.", ""},
      {&c.dnsOnly, "api.example.co", "its DNS names are Api.Example.COM"},
      {&c.dnsOnly, "", "its DNS names are Api.Example.COM"},
      // A leading "*" stands for exactly one non-empty label.
      {&c.mixed, "api.shop.example.com", ""},
      {&c.mixed, "API.Shop.Example.com", ""},
      {&c.mixed, "shop.example.com", mixedDNS},
      {&c.mixed, "a.b.shop.example.com", mixedDNS},
      {&c.mixed, ".shop.example.com", mixedDNS},
      {&c.innerStar, "a.b.example.net", "its DNS names are a.*.example.net"},
      {&c.innerStar, "a.*.example.net", ""},
      // The common name never counts.
      {&c.mixed, "cn-only.example.com", mixedDNS},
      {&c.ipOnly, "ip.example.com", "it holds no DNS names"},
      // Addresses match the IP names only, IPv6 in any spelling.
      {&c.mixed, "10.0.0.7", ""},
      {&c.mixed, "[10.0.0.7]", ""},
      {&c.mixed, "10.0.0.8", mixedIPs},
      {&c.mixed, "2001:db8::1", ""},
      {&c.mixed, "2001:DB8:0::1", ""},
      {&c.mixed, "[2001:db8::1]", ""},
      {&c.mixed, "[2001:db8::1", mixedDNS},
      {&c.mixed, "2001:db8::2", mixedIPs},
      {&c.mixed, "::ffff:10.0.0.7", ""},
      {&c.ipOnly, "192.0.2.1", ""},
      {&c.ipOnly, "192.0.2.10", "its IP addresses are 192.0.2.1"},
      {&c.dnsOnly, "10.0.0.7", "it holds no IP addresses"},
      // Anything that does not read as an address is a host name.
      {&c.mixed, "ip.10.0.0.7", mixedDNS},
      {&c.mixed, "10.0.0.7:443", mixedDNS},
      {&c.ipOnly, "192.0.2.1.", "it holds no DNS names"},
  };
  for (const Case& k : cases) {
    Err err = covers(*k.cert, k.host);
    EXPECT_EQ(static_cast<bool>(err), !k.error.empty()) << k.host;
    EXPECT_EQ(err.text(), k.error) << k.host;
  }
}

}  // namespace
