// The cert command end to end: listing, the local checks of an upload in
// their order, the creation body, and removal. Which hosts a certificate
// covers is tested on its own in tests/tls/pem_test.cpp.
#include <gtest/gtest.h>

#include "support/panel_fixture.h"
#include "support/test_certs.h"

namespace {

using json = nlohmann::json;

using fake::CertFields;
using fake::KeyForm;
using fake::KeyKind;
using fake::RunResult;
using Fixture = fake::PanelFixture;

constexpr std::time_t kDay = 86400;

// `cells` padded to `widths` (every column but the last), as the table
// writer lays them out.
std::string row(const std::vector<std::string>& cells, const std::vector<size_t>& widths) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    line += cells[i];
    if (i < widths.size())
      line.append(widths[i] - cells[i].size(), ' ');
  }
  return line + "\n";
}

TEST(Cert, ListShowsNamesExpiryAndQuestionMarks) {
  Fixture f;
  const std::time_t now = std::time(nullptr);
  const std::time_t soon = now + 10 * kDay + kDay / 2, later = now + 400 * kDay + kDay / 2;
  const std::string rsaKey = fake::newKey(KeyKind::RSA), ecKey = fake::newKey(KeyKind::EC, KeyForm::Traditional);
  const std::string shop =
      fake::newCert(rsaKey, CertFields().cn("shop").dns({"shop.example.com", "*.shop.example.com"}).until(soon));
  const std::string ips = fake::newCert(ecKey, CertFields().ips({"10.0.0.7"}).until(later));
  f.panel.on("certificates.all",
             fake::ok(json::array({
                 {{"name", "shop"}, {"certificateData", shop}, {"autoRenew", true}, {"certificateId", "c1"}},
                 {{"name", "keyfirst"}, {"certificateData", ecKey + shop}, {"autoRenew", false}, {"certificateId", 7}},
                 "stray",
                 5,
                 {{"name", "junk"}, {"certificateData", "not pem at all"}},
                 {{"name", "ips"}, {"certificateData", ips}, {"autoRenew", nullptr}, {"certificateId", "c3"}},
             })));

  const std::vector<size_t> widths = {10, 37, 12, 6, 11};
  RunResult text = f.box.run({"cert", "list", "prod"});
  EXPECT_EQ(text.out, f.heading() + row({"NAME", "NAMES", "EXPIRES", "DAYS", "AUTORENEW", "ID"}, widths) +
                          row({"shop", "shop.example.com,*.shop.example.com", fake::dateOf(soon), "10", "true", "c1"},
                              widths) +
                          row({"keyfirst", "", "?", "?", "false", "7"}, widths) +
                          row({"junk", "", "?", "?", "", ""}, widths) +
                          row({"ips", "", fake::dateOf(later), "400", "", "c3"}, widths));
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.status, 0);

  RunResult js = f.box.run({"cert", "list", "prod", "--json"});
  json want = json::array({
      {{"autorenew", "true"}, {"days", "10"}, {"expires", fake::dateOf(soon)}, {"id", "c1"}, {"name", "shop"},
       {"names", "shop.example.com,*.shop.example.com"}, {"panel", "prod"}},
      {{"autorenew", "false"}, {"days", "?"}, {"expires", "?"}, {"id", "7"}, {"name", "keyfirst"}, {"names", ""},
       {"panel", "prod"}},
      {{"autorenew", ""}, {"days", "?"}, {"expires", "?"}, {"id", ""}, {"name", "junk"}, {"names", ""},
       {"panel", "prod"}},
      {{"autorenew", ""}, {"days", "400"}, {"expires", fake::dateOf(later)}, {"id", "c3"}, {"name", "ips"},
       {"names", ""}, {"panel", "prod"}},
  });
  EXPECT_EQ(json::parse(js.out), want) << js.out;
  EXPECT_EQ(js.status, 0);
  EXPECT_EQ(f.panel.callLog(), (std::vector<std::string>{"GET certificates.all", "GET certificates.all"}));
}

TEST(Cert, ListWithoutCertificatesAndTheReadingFirst) {
  struct Case {
    std::vector<std::string> args;
    fake::Reply answer;
    std::string out;  // after the heading
    int status;
  };
  const std::vector<Case> cases = {
      {{"cert", "list", "prod"}, fake::ok(json::array()), "NAME  NAMES  EXPIRES  DAYS  AUTORENEW  ID\n", 0},
      {{"cert", "list", "prod"}, fake::ok(json::object()), "NAME  NAMES  EXPIRES  DAYS  AUTORENEW  ID\n", 0},
      {{"cert", "rm", "prod", "x"}, fake::status(503, "down"), "  error: 503 Service Unavailable: down\n", 1},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.panel.on("certificates.all", c.answer);
    RunResult r = f.box.run(c.args);
    EXPECT_EQ(r.out, f.heading() + c.out) << c.args[1];
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(f.panel.callLog(), std::vector<std::string>{"GET certificates.all"});
  }
  Fixture f;
  f.panel.on("certificates.all", fake::ok(json::array()));
  EXPECT_EQ(f.box.run({"cert", "list", "prod", "--json"}).out, "[]\n");
}

// Keys and certificates shared by the upload cases.
struct Material {
  std::time_t now = std::time(nullptr);
  std::time_t expiry = now + 30 * kDay + kDay / 2;
  std::string rsaKey = fake::newKey(KeyKind::RSA);
  std::string otherKey = fake::newKey(KeyKind::RSA, KeyForm::Traditional);
  std::string ecKey = fake::newKey(KeyKind::EC, KeyForm::Traditional);
  std::string encryptedKey = fake::newKey(KeyKind::EC, KeyForm::Encrypted);
  // Covers www.example.org, one label under shop.example.com and two IPs;
  // its common name names a host that it does not cover.
  std::string rsaCert = fake::newCert(rsaKey, CertFields()
                                                   .cn("cn-only.example.com")
                                                   .dns({"www.example.org", "*.shop.example.com"})
                                                   .ips({"10.0.0.7", "2001:db8::1"})
                                                   .until(expiry));
  std::string ecCert = fake::newCert(ecKey, CertFields().dns({"Api.Example.COM"}).until(fake::utcTime(2099, 6, 30, 12)));
  std::string expiredCert = fake::newCert(rsaKey, CertFields()
                                                       .dns({"old.example.org"})
                                                       .from(fake::utcTime(2020, 1, 1))
                                                       .until(fake::utcTime(2020, 3, 4, 12)));
  std::string edKey = fake::newKey(KeyKind::Ed25519);
  std::string edCert = fake::newCert(edKey, CertFields().dns({"ed.example.org"}).until(expiry));
  std::string futureCert =
      fake::newCert(ecKey, CertFields().dns({"soon.example.org"}).from(now + 5 * kDay).until(expiry));
};

const Material& material() {
  static const Material m;
  return m;
}

const std::string kBrokenCert = "-----BEGIN CERTIFICATE-----\n!!not*base64@@\n-----END CERTIFICATE-----\n";
const std::string kBrokenKey = "-----BEGIN PRIVATE KEY-----\n!!not*base64@@\n-----END PRIVATE KEY-----\n";
// Well-formed PEM whose content ("hello") is no DER at all.
const std::string kHelloCert = "-----BEGIN CERTIFICATE-----\naGVsbG8=\n-----END CERTIFICATE-----\n";
const std::string kHelloKey = "-----BEGIN PRIVATE KEY-----\naGVsbG8=\n-----END PRIVATE KEY-----\n";

// The block that `openssl ecparam -genkey` writes before an EC key (P-256).
const std::string kECParameters = "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n";

TEST(Cert, AddRefusesBeforeTouchingThePanel) {
  const Material& m = material();
  const std::string mismatch = "cert/key do not match: ";
  const std::string usage = "cert add NAME --cert fullchain.pem --key privkey.pem [--domain H] [--auto-renew]";
  struct Case {
    std::string name, cert, key;
    std::vector<std::string> extra;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"other rsa key", m.rsaCert, m.otherKey, {}, mismatch + "the private key does not belong to the first certificate"},
      {"ec key for rsa cert", m.rsaCert, m.ecKey, {}, mismatch + "the private key does not belong to the first certificate"},
      {"ed25519 key for ec cert", m.ecCert, m.edKey, {}, mismatch + "the private key does not belong to the first certificate"},
      {"chain led by another cert", m.ecCert + m.rsaCert, m.rsaKey, {},
       mismatch + "the private key does not belong to the first certificate"},
      {"key file holds a cert", m.rsaCert, m.rsaCert, {}, mismatch + "the key file holds a certificate, not a private key"},
      {"files switched", m.rsaKey, m.rsaCert, {}, mismatch + "the certificate file holds a private key, not a certificate"},
      {"empty cert", "", m.rsaKey, {}, mismatch + "no certificate in the certificate file"},
      {"garbage cert", std::string("hello\0\xff world\n", 14), m.rsaKey, {}, mismatch + "no certificate in the certificate file"},
      {"broken base64 cert", kBrokenCert, m.rsaKey, {}, mismatch + "the certificate file holds a damaged PEM block"},
      {"cert that is no DER", kHelloCert, m.rsaKey, {}, mismatch + "certificate 1 of the chain cannot be parsed"},
      {"second chain cert broken", m.rsaCert + kHelloCert, m.rsaKey, {}, mismatch + "certificate 2 of the chain cannot be parsed"},
      {"empty key", m.rsaCert, "", {}, mismatch + "no private key in the key file"},
      {"garbage key", m.rsaCert, "garbage", {}, mismatch + "no private key in the key file"},
      {"broken base64 key", m.rsaCert, kBrokenKey, {}, mismatch + "the key file holds a damaged PEM block"},
      {"key that is no DER", m.rsaCert, kHelloKey, {}, mismatch + "the private key cannot be parsed"},
      {"encrypted key", m.ecCert, m.encryptedKey, {}, mismatch + "the private key is encrypted; give it without a passphrase"},
      {"expired", m.expiredCert, m.rsaKey, {}, "certificate expired 2020-03-04"},
      {"expired before coverage", m.expiredCert, m.rsaKey, {"--domain", "nothing.example"}, "certificate expired 2020-03-04"},
      {"mismatch before expiry", m.expiredCert, m.ecKey, {}, mismatch + "the private key does not belong to the first certificate"},
      {"wildcard parent", m.rsaCert, m.rsaKey, {"--domain", "shop.example.com"},
       "certificate does not cover shop.example.com: its DNS names are www.example.org, *.shop.example.com"},
      {"other ip", m.rsaCert, m.rsaKey, {"--domain", "10.0.0.8"},
       "certificate does not cover 10.0.0.8: its IP addresses are 10.0.0.7, 2001:db8::1"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.panel.on("certificates.all", fake::ok(json::array()));
    std::vector<std::string> args = {"cert", "add", "prod", "shop", "--cert", f.box.writeFile("cert.pem", c.cert),
                                     "--key", f.box.writeFile("key.pem", c.key)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = f.box.run(args);
    EXPECT_EQ(r.out, f.heading() + "  error: " + c.error + "\n") << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(f.panel.callLog(), std::vector<std::string>{"GET certificates.all"}) << c.name;
  }

  // Missing words and options, and unreadable files, in the order checked.
  Fixture f;
  f.panel.on("certificates.all", fake::ok(json::array()));
  const std::string cert = f.box.writeFile("c.pem", m.rsaCert), key = f.box.writeFile("k.pem", "garbage");
  const std::string missing = f.box.dir() + "/missing.pem";
  const std::vector<std::pair<std::vector<std::string>, std::string>> early = {
      {{"--cert", cert, "--key", key}, usage},
      {{"shop", "--key", key}, usage},
      {{"shop", "--cert", cert}, usage},
  };
  for (const auto& [extra, error] : early) {
    std::vector<std::string> args = {"cert", "add", "prod"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = f.box.run(args);
    EXPECT_EQ(r.out, f.heading() + "  error: " + error + "\n") << error;
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(f.panel.callLog().size(), early.size());
}

TEST(Cert, AddSendsTheCreationBody) {
  const Material& m = material();
  const std::string sni = "Use domains with --cert none; Traefik picks it by SNI";
  const std::string rsaAdded = "certificate shop added (covers [www.example.org *.shop.example.com], expires " +
                               fake::dateOf(m.expiry) + "). " + sni;
  struct Case {
    std::string name, cert, key;
    std::vector<std::string> extra;
    std::string message;
    json bodyExtra;  // members beside name, certificateData, privateKey
  };
  const std::vector<Case> cases = {
      {"rsa pkcs8", m.rsaCert, m.rsaKey, {}, rsaAdded, {{"autoRenew", false}, {"organizationId", "org-1"}}},
      {"wildcard host, options", m.rsaCert, m.rsaKey,
       {"--domain", "API.Shop.Example.com", "--auto-renew", "--org", "mine", "--server", "srv-1"}, rsaAdded,
       {{"autoRenew", true}, {"organizationId", "mine"}, {"serverId", "srv-1"}}},
      {"exact host", m.rsaCert, m.rsaKey, {"--domain", "www.example.org", "--server", ""}, rsaAdded,
       {{"autoRenew", false}, {"organizationId", "org-1"}}},
      {"ec traditional, chain, trailing dot", m.ecCert + m.rsaCert, m.ecKey, {"--domain", "api.example.com."},
       "certificate shop added (covers [Api.Example.COM], expires 2099-06-30). " + sni,
       {{"autoRenew", false}, {"organizationId", "org-1"}}},
      {"ec key after its parameters", m.ecCert, kECParameters + m.ecKey, {},
       "certificate shop added (covers [Api.Example.COM], expires 2099-06-30). " + sni,
       {{"autoRenew", false}, {"organizationId", "org-1"}}},
      {"ed25519", m.edCert, m.edKey, {"--domain", "ed.example.org"},
       "certificate shop added (covers [ed.example.org], expires " + fake::dateOf(m.expiry) + "). " + sni,
       {{"autoRenew", false}, {"organizationId", "org-1"}}},
      {"not yet valid", m.futureCert, m.ecKey, {},
       "certificate shop added (covers [soon.example.org], expires " + fake::dateOf(m.expiry) + "). " + sni,
       {{"autoRenew", false}, {"organizationId", "org-1"}}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.panel.on("certificates.all", fake::ok(json::array()));
    f.panel.on("organization.all", fake::ok(json::array({{{"id", "org-1"}}, {{"id", "org-2"}}})));
    f.panel.on("certificates.create", fake::ok(json{{"certificateId", "new"}}));
    std::vector<std::string> args = {"cert", "add", "prod", "shop", "--cert", f.box.writeFile("cert.pem", c.cert),
                                     "--key", f.box.writeFile("key.pem", c.key)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = f.box.run(args);
    EXPECT_EQ(r.out, f.heading() + "  " + c.message + "\n") << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    ASSERT_EQ(f.panel.calls("certificates.create").size(), 1u) << c.name;
    json want = c.bodyExtra;
    want["name"] = "shop";
    want["certificateData"] = c.cert;
    want["privateKey"] = c.key;
    EXPECT_EQ(f.panel.calls("certificates.create")[0].bodyJSON(), want) << c.name;
    EXPECT_EQ(f.panel.calls("certificates.create")[0].method, "POST");
  }
}

TEST(Cert, AddInJSONModeKeepsTheKeyOut) {
  const Material& m = material();
  Fixture f;
  f.panel.on("certificates.all", fake::ok(json::array()));
  f.panel.on("organization.all", fake::ok(json::array()));
  f.panel.on("certificates.create", fake::status(400, R"({"message":"duplicate"})"));
  RunResult r = f.box.run({"cert", "add", "prod", "shop", "--cert", f.box.writeFile("c.pem", m.ecCert), "--key",
                           f.box.writeFile("k.pem", m.ecKey), "--json"});
  EXPECT_EQ(r.out, "[\n  {\n    \"error\": \"400 Bad Request: {\\\"message\\\":\\\"duplicate\\\"}\",\n    \"panel\": \"prod\"\n  }\n]\n");
  EXPECT_EQ(r.status, 1);
  // The whole body, byte for byte: members sorted, the key only here.
  EXPECT_EQ(f.panel.calls("certificates.create").at(0).body,
            "{\"autoRenew\":false,\"certificateData\":" + json(m.ecCert).dump() +
                ",\"name\":\"shop\",\"organizationId\":\"\",\"privateKey\":" + json(m.ecKey).dump() + "}");
}

TEST(Cert, OrganisationLookup) {
  const Material& m = material();
  struct Case {
    std::string name;
    fake::Reply answer;
    std::string org;
  };
  const std::vector<Case> cases = {
      {"first of two", fake::ok(json::array({{{"id", "o1"}}, {{"id", "o2"}}})), "o1"},
      {"organizationId when id is empty", fake::ok(json::array({{{"id", ""}, {"organizationId", "o9"}}})), "o9"},
      {"non-objects dropped", fake::ok(json::array({"x", {{"id", "o3"}}})), "o3"},
      {"none", fake::ok(json::array()), ""},
      {"not a list", fake::ok(json{{"id", "o4"}}), ""},
      {"lookup fails", fake::status(500, "boom"), ""},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.panel.on("certificates.all", fake::ok(json::array()));
    f.panel.on("organization.all", c.answer);
    f.panel.on("certificates.create", fake::ok(nullptr));
    RunResult r = f.box.run({"cert", "add", "prod", "shop", "--cert", f.box.writeFile("c.pem", m.ecCert), "--key",
                             f.box.writeFile("k.pem", m.ecKey)});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(f.panel.callLog(), (std::vector<std::string>{"GET certificates.all", "GET organization.all",
                                                           "POST certificates.create"}))
        << c.name;
    EXPECT_EQ(f.panel.calls("organization.all").at(0).query, "");
    EXPECT_EQ(f.panel.calls("certificates.create").at(0).bodyJSON()["organizationId"], c.org) << c.name;
  }
  Fixture f;
  f.panel.on("certificates.all", fake::ok(json::array()));
  f.panel.on("certificates.create", fake::ok(nullptr));
  f.box.run({"cert", "add", "prod", "shop", "--cert", f.box.writeFile("c.pem", m.ecCert), "--key",
             f.box.writeFile("k.pem", m.ecKey), "--org", "given"});
  EXPECT_EQ(f.panel.callLog(), (std::vector<std::string>{"GET certificates.all", "POST certificates.create"}));
}

TEST(Cert, RemoveTakesTheFirstMatchByIdOrName) {
  const json records = json::array({
      {{"certificateId", "c1"}, {"name", "alpha"}},
      {{"certificateId", "alpha"}, {"name", "beta"}},
      {{"certificateId", "gamma"}, {"name", "g1"}},
      {{"certificateId", "c4"}, {"name", "gamma"}},
      {{"certificateId", 7}, {"name", "seven"}},
      {{"name", "noid"}},
      "stray",
  });
  struct Case {
    std::string ref;
    std::string out;
    json removed;  // the removal input, null when none is sent
  };
  const std::vector<Case> cases = {
      {"c1", "  certificate alpha removed\n", {{"certificateId", "c1"}}},
      {"alpha", "  certificate alpha removed\n", {{"certificateId", "c1"}}},
      {"beta", "  certificate beta removed\n", {{"certificateId", "alpha"}}},
      {"gamma", "  certificate g1 removed\n", {{"certificateId", "gamma"}}},
      {"7", "  certificate seven removed\n", {{"certificateId", 7}}},
      {"noid", "  certificate noid removed\n", {{"certificateId", nullptr}}},
      {"ALPHA", "  error: certificate \"ALPHA\" not found\n", nullptr},
      {"stray", "  error: certificate \"stray\" not found\n", nullptr},
      {"", "  error: certificate \"\" not found\n", nullptr},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.panel.on("certificates.all", fake::ok(records));
    f.panel.on("certificates.remove", fake::ok(nullptr));
    std::vector<std::string> args = {"cert", "rm", "prod"};
    if (!c.ref.empty())
      args.push_back(c.ref);
    RunResult r = f.box.run(args);
    EXPECT_EQ(r.out, f.heading() + c.out) << c.ref;
    EXPECT_EQ(r.status, c.removed.is_null() ? 1 : 0) << c.ref;
    auto removals = f.panel.calls("certificates.remove");
    ASSERT_EQ(removals.size(), c.removed.is_null() ? 0u : 1u) << c.ref;
    if (!removals.empty()) {
      EXPECT_EQ(removals[0].method, "POST");
      EXPECT_EQ(removals[0].bodyJSON(), c.removed) << c.ref;
    }
  }
  Fixture f;
  f.panel.on("certificates.all", fake::ok(records));
  f.panel.on("certificates.remove", fake::status(500, "boom"));
  RunResult r = f.box.run({"cert", "rm", "prod", "c1"});
  EXPECT_EQ(r.out, f.heading() + "  error: 500 Internal Server Error: boom\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
