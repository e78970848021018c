// domains, domain add and domain rm, read back from the panel's domain
// records.
#include <gtest/gtest.h>

#include "realpanel/kit.h"
#include "realpanel/world.h"

namespace realpanel {
namespace {

using fake::RunResult;

// The domain records of `s` on the panel.
json domainsOf(const Tool& tool, const Service& s) {
  // The panel has one procedure for each of the two kinds. Any kind but compose is asked for as an
  // application, so this must not be called for a database.
  if (s.kind == "compose")
    return tool.raw("GET", "domain.byComposeId", {{"composeId", s.id}});
  return tool.raw("GET", "domain.byApplicationId", {{"applicationId", s.id}});
}

// The same label gives the same host throughout the run, so the tests can name a domain again
// without keeping it in a variable.
std::string host(const std::string& label) {
  return label + "-" + runTag() + ".test";
}

// Adds three domains, compares each with the panel's record, finds them all in the listing, then
// removes one and checks that its neighbour on the same service stays.
TEST(Domains, AddListAndRemove) {
  Tool tool;
  const World& w = world();
  struct Case {
    const Service* service;
    std::vector<std::string> options;
    // Only the members named here are compared, so a panel may store others besides.
    json stored;  // members of the panel's record
    std::string url;
  };
  // Each case starts its options with --host, because the loop reads the host from options[1]. The
  // first leaves out --path and expects "/"; the last leaves out --cert and expects https with
  // letsencrypt.
  const std::vector<Case> cases = {
      {&w.api,
       {"--host", host("plain"), "--port", "3000", "--no-https"},
       {{"host", host("plain")},
        {"https", false},
        {"certificateType", "none"},
        {"port", 3000},
        {"path", "/"},
        {"domainType", "application"},
        {"customCertResolver", nullptr}},
       "http://" + host("plain") + "/"},
      {&w.api,
       {"--host", host("custom"), "--port", "3001", "--path", "/v1", "--cert", "custom", "--resolver", "inhouse"},
       {{"host", host("custom")},
        {"https", true},
        {"certificateType", "custom"},
        {"port", 3001},
        {"path", "/v1"},
        {"customCertResolver", "inhouse"}},
       "https://" + host("custom") + "/v1"},
      {&w.web,
       {"--host", host("web"), "--port", "80", "--service", "web"},
       {{"host", host("web")},
        {"https", true},
        {"certificateType", "letsencrypt"},
        {"port", 80},
        {"serviceName", "web"},
        {"domainType", "compose"}},
       "https://" + host("web") + "/"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"domain", "add", "rp", c.service->ref()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = tool.run(args);
    EXPECT_EQ(r.out, heading() + "  domain " + c.options[1] + " added to " + c.service->ref() + "\n") << shown(r);
    EXPECT_EQ(r.status, 0);
    json record = findBy(domainsOf(tool, *c.service), "host", c.options[1]);
    // Stops here when the record is missing, as each member compared below would only repeat the
    // same failure.
    ASSERT_TRUE(record.is_object()) << c.options[1] << " is not on the panel";
    for (const auto& [name, value] : c.stored.items())
      EXPECT_EQ(record[name], value) << c.options[1] << " " << name;
  }
  // The staging environment has an api as well. The reference given above names no environment, so
  // the domains must have gone to production alone.
  if (w.environments) {
    EXPECT_TRUE(domainsOf(tool, w.stagingApi).empty()) << "api resolves to production";
  }

  RunResult listed = tool.run({"domains", "rp", "--json"});
  EXPECT_EQ(listed.status, 0) << shown(listed);
  // The listing identifies a domain by its full address, so finding the row also checks the scheme
  // and the path: the custom case has to appear with https and /v1.
  for (const Case& c : cases)
    EXPECT_EQ(findBy(records(listed), "domain", c.url), json({{"domain", c.url},
                                                              {"panel", "rp"},
                                                              {"project", w.project},
                                                              {"service", c.service->name},
                                                              {"state", "inactive"}}))
        << c.url;

  // Only the host is given; the tool has to find the service that owns it and name it in the
  // output.
  RunResult rm = tool.run({"domain", "rm", "rp", host("plain")});
  EXPECT_EQ(rm.out, heading() + "  domain " + host("plain") + " removed from " + w.api.ref() + "\n") << shown(rm);
  EXPECT_TRUE(findBy(domainsOf(tool, w.api), "host", host("plain")).is_null());
  EXPECT_TRUE(findBy(domainsOf(tool, w.api), "host", host("custom")).is_object()) << "the other domain stays";
  // Removing the same domain again is an error with status 1, not a silent success.
  RunResult again = tool.run({"domain", "rm", "rp", host("plain")});
  EXPECT_EQ(again.out, heading() + "  error: domain \"" + host("plain") + "\" not found\n") << shown(again);
  EXPECT_EQ(again.status, 1);
}

// Refused additions leave the panel without the domain.
TEST(Domains, RefusedAdditionsCreateNothing) {
  Tool tool;
  const World& w = world();
  struct Case {
    const Service* service;
    std::vector<std::string> options;
    std::string message;  // part of the output
  };
  // One case for each rule: a custom certificate needs a resolver, a database takes no domains,
  // and a compose domain must name its service.
  const std::vector<Case> cases = {
      {&w.api, {"--host", host("noresolver"), "--port", "443", "--cert", "custom"}, "--resolver"},
      {&w.db, {"--host", host("db"), "--port", "5432"}, "error: domains are for application/compose"},
      {&w.web, {"--host", host("noservice"), "--port", "80"}, "error: --service is required for compose"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"domain", "add", "rp", c.service->ref()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = tool.run(args);
    EXPECT_EQ(r.status, 1) << shown(r);
    // The message may be on either stream, so both are searched, and only for the part given in
    // the case.
    EXPECT_TRUE(has(r.out + r.err, c.message)) << shown(r);
    // Left out for the database, whose id domainsOf would send as an application's.
    if (c.service->kind != "postgres") {
      EXPECT_TRUE(findBy(domainsOf(tool, *c.service), "host", c.options[1]).is_null())
          << c.options[1] << " was created";
    }
  }
}

}  // namespace
}  // namespace realpanel
