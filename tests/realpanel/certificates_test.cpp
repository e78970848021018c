// cert add|list|rm with certificates made at test time, read back from the
// panel's certificate records.
#include <gtest/gtest.h>

#include "realpanel/kit.h"
#include "realpanel/world.h"
#include "support/test_certs.h"

namespace realpanel {
namespace {

using fake::RunResult;

// Fetches the list afresh on each call, so a result shows the panel as it is now. The tests take a
// null result to mean that no certificate has this name.
json certificateNamed(const Tool& tool, const std::string& name) {
  return findBy(tool.raw("GET", "certificates.all"), "name", name);
}

// Follows one certificate through add, list and rm, checking after each command both what the tool
// prints and what the panel holds.
TEST(Certificates, AddListAndRemove) {
  Tool tool;
  const std::string name = runTag() + "-cert", domain = "cert-" + runTag() + ".test";
  // Half a day is added to the 90 days, so a count of whole days still gives 90 however long the
  // run takes, up to twelve hours. With exactly 90 days it would drop to 89 after a second.
  const std::time_t until = std::time(nullptr) + 90 * 86400 + 43200;
  const std::string key = fake::newKey(fake::KeyKind::EC);
  const std::string cert = fake::newCert(key, fake::CertFields().cn(domain).dns({domain, "*." + domain}).until(until));
  // Registered before the first command that handles the key, as the failure messages below print
  // that command's output.
  addSecret(key);
  const std::string certFile = tool.box().writeFile("fullchain.pem", cert);
  const std::string keyFile = tool.box().writeFile("privkey.pem", key);

  RunResult add = tool.run({"cert", "add", "rp", name, "--cert", certFile, "--key", keyFile, "--domain", domain});
  // Set up before the first ASSERT, which would leave the test early. The callback copies the name
  // and makes its own Tool, so it uses none of the test's locals. After a successful rm it finds
  // nothing and returns an empty text.
  atEnd("certificate " + name, [name] {
    std::string why;
    Tool cleaner;
    for (const json& c : cleaner.raw("GET", "certificates.all"))
      if (textAt(c, {"name"}) == name)
        why += cleaner.attempt("POST", "certificates.remove", {{"certificateId", textAt(c, {"certificateId"})}});
    return why;
  });
  // Without a warning the whole output is fixed: both DNS names in the order the certificate lists
  // them, and the expiry as a date.
  EXPECT_EQ(add.out, heading() + "  certificate " + name + " added (covers [" + domain + " *." + domain +
                         "], expires " + fake::dateOf(until) +
                         "). Use domains with --cert none; Traefik picks it by SNI\n")
      << shown(add);
  EXPECT_EQ(add.status, 0);
  json stored = certificateNamed(tool, name);
  ASSERT_TRUE(stored.is_object()) << "the certificate is not on the panel";
  const std::string id = textAt(stored, {"certificateId"});
  EXPECT_EQ(textAt(stored, {"certificateData"}), cert);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both private keys when they differ.
  EXPECT_TRUE(textAt(stored, {"privateKey"}) == key) << "the private key differs from the uploaded one";
  EXPECT_EQ(textAt(stored, {"organizationId"}), world().organizationId);
  EXPECT_EQ(stored["autoRenew"], false);

  RunResult list = tool.run({"cert", "list", "rp", "--json"});
  // The list joins the names with a comma, where add separates them with a space.
  EXPECT_EQ(findBy(records(list), "name", name), json({{"autorenew", "false"},
                                                       {"days", "90"},
                                                       {"expires", fake::dateOf(until)},
                                                       {"id", id},
                                                       {"name", name},
                                                       {"names", domain + ",*." + domain},
                                                       {"panel", "rp"}}))
      << shown(list);

  RunResult rm = tool.run({"cert", "rm", "rp", name});
  EXPECT_EQ(rm.out, heading() + "  certificate " + name + " removed\n") << shown(rm);
  EXPECT_TRUE(certificateNamed(tool, name).is_null());
}

// Neither refused command may leave a certificate under the name; one lookup after the loop covers
// both cases.
TEST(Certificates, LocalChecksSendNothing) {
  Tool tool;
  const std::string name = runTag() + "-refused", domain = "refused-" + runTag() + ".test";
  // The certificate is made from the first key; the second is a valid key that belongs to no
  // certificate.
  const std::string key = fake::newKey(fake::KeyKind::RSA), other = fake::newKey(fake::KeyKind::RSA);
  addSecret(key);
  addSecret(other);
  const std::string cert = tool.box().writeFile("c.pem", fake::newCert(key, fake::CertFields().dns({domain})));
  const std::string wrongKey = tool.box().writeFile("other.pem", other);
  const std::string rightKey = tool.box().writeFile("k.pem", key);
  struct Case {
    std::vector<std::string> options;
    std::string error;
  };
  // The first case pairs the certificate with the other key. The second has the right key, but
  // asks for a domain outside the single DNS name in the certificate.
  const std::vector<Case> cases = {
      {{"--cert", cert, "--key", wrongKey}, "cert/key do not match: "},
      {{"--cert", cert, "--key", rightKey, "--domain", "elsewhere-" + domain}, "certificate does not cover "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"cert", "add", "rp", name};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = tool.run(args);
    // Only the start of the line is compared, since the message goes on after the part given in
    // the case.
    EXPECT_EQ(r.out.rfind(heading() + "  error: " + c.error, 0), 0u) << shown(r);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_TRUE(certificateNamed(tool, name).is_null());
}

}  // namespace
}  // namespace realpanel
