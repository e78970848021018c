// The domains listing and `domain add|rm|check`, end to end against a fake
// panel. The address a record gives is tested on its own in
// tests/panel/domains_test.cpp.
#include <gtest/gtest.h>

#include "app/output.h"
#include "tls/probe.h"
#include "support/panel_fixture.h"
#include "support/tls_server.h"
#include "util/columns.h"

using namespace vantorel;
using Clock = std::chrono::system_clock;

namespace {

using json = nlohmann::json;
using fake::RunResult;

// The service is taken by value, so the caller's record stays as it was and the copy carries the
// domains.
json withDomains(json service, const json& domains) {
  service["domains"] = domains;
  return service;
}

// shop/production: application api (a1, asks the panel), compose web (c1,
// asks the panel), postgres db; shop/staging: application api (a2, the panel
// refuses); blog/production: application site (a3, domains in the catalogue).
json catalogue(const json& siteDomains) {
  // Wraps one record in an explicit array, because the panel lists services by kind and a kind
  // with one service still needs a list.
  auto one = [](const json& object) { return json::array({object}); };
  return json::array({
      fake::project("p1", "shop",
                    json::array({fake::environment("e1", "production",
                                                   {{"applications", one(fake::service("application", "a1", "api"))},
                                                    {"compose", one(fake::service("compose", "c1", "web", "running"))},
                                                    {"postgres", one(fake::service("postgres", "pg1", "db", "idle"))}}),
                                 fake::environment("e2", "staging",
                                                   {{"applications",
                                                     one(fake::service("application", "a2", "api", "error"))}})})),
      fake::project("p2", "blog",
                    json::array({fake::environment(
                        "e3", "production",
                        {{"applications",
                          one(withDomains(fake::service("application", "a3", "site", "idle"), siteDomains))}})})),
  });
}

struct Fixture : fake::PanelFixture {
  explicit Fixture(const json& siteDomains = json::array()) {
    panel.seedProjects(catalogue(siteDomains));
    // The answer depends on the query. For a1 it mixes a normal record, an entry that is not an
    // object and a record whose "https" is a string instead of a boolean. Any other application
    // id, such as a2 of staging, is refused with status 500.
    panel.onCall("domain.byApplicationId", [](const fake::Recorded& r) {
      if (r.query == "applicationId=a1")
        return fake::ok(json::array({{{"host", "api.shop.test"}, {"https", true}, {"path", "/"}, {"domainId", 7}},
                                     "not an object",
                                     {{"host", "old.shop.test"}, {"https", "true"}, {"path", "/v1"}}}));
      return fake::status(500, "refused");
    });
    panel.on("domain.byComposeId", fake::ok(json::array({{{"host", "web.shop.test"}, {"domainId", "d-9"}}})));
  }
};

TEST(Domains, ListsEveryServiceDomainInCatalogueOrder) {
  // The two records differ in shape: the first has an empty path and an explicit false, the second
  // leaves both out. Each should come out as plain http without a path.
  Fixture f(json::array({{{"host", "blog.test"}, {"https", false}, {"path", ""}}, {{"host", "api.shop.test"}}}));
  RunResult r = f.box.run({"domains"});
  // STATE follows the status of the service, not the domain: the running web is active and the
  // idle site is not. Only a real boolean true gives https, so the string "true" of old.shop.test
  // yields http. The entry that is not an object produces no row.
  EXPECT_EQ(r.out, f.heading() +
                       "PROJECT  SERVICE  DOMAIN                   STATE\n"
                       "shop     api      https://api.shop.test/   active\n"
                       "shop     api      http://old.shop.test/v1  active\n"
                       "shop     web      http://web.shop.test     active\n"
                       "blog     site     http://blog.test         inactive\n"
                       "blog     site     http://api.shop.test     inactive\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // No request for the database, nor for the service whose catalogue record
  // carries its domains; the staging refusal is silent.
  EXPECT_EQ(f.panel.callLog(), (std::vector<std::string>{"GET project.all", "GET domain.byApplicationId",
                                                         "GET domain.byComposeId", "GET domain.byApplicationId"}));
  EXPECT_EQ(f.panel.calls("domain.byComposeId").at(0).query, "composeId=c1");
  // The second request of this procedure is the one for staging, whose refusal left no trace in
  // the output above.
  EXPECT_EQ(f.panel.calls("domain.byApplicationId").at(1).query, "applicationId=a2");

  // Run after the call log has been checked, because this run adds its own requests to the same
  // log.
  RunResult js = f.box.run({"domains", "prod", "--json"});
  // Row 3 is the first domain of blog/site: shop contributes rows 0 to 2, and blog follows it in
  // the catalogue.
  EXPECT_EQ(json::parse(js.out).at(3), json({{"panel", "prod"},
                                             {"project", "blog"},
                                             {"service", "site"},
                                             {"domain", "http://blog.test"},
                                             {"state", "inactive"}}));
  EXPECT_EQ(json::parse(js.out).size(), 5u);
}

TEST(Domains, EmptyAndFailingCatalogues) {
  struct Case {
    fake::Reply projects;
    std::vector<std::string> args;
    std::string out;  // after the heading
    int status;
  };
  // An empty catalogue is a success that prints the header row, or an empty array with --json. A
  // refused catalogue is an error with status 1.
  const std::vector<Case> cases = {
      {fake::ok(json::array()), {"domains"}, "PROJECT  SERVICE  DOMAIN  STATE\n", 0},
      {fake::ok(json::array()), {"domains", "--json"}, "[]\n", 0},
      {fake::status(502, "bad gateway"), {"domains"}, "  error: 502 Bad Gateway: bad gateway\n", 1},
  };
  for (const Case& c : cases) {
    // The bare panel fixture is enough, since a catalogue that is empty or refused leaves no
    // service to ask about.
    fake::PanelFixture f;
    f.panel.on("project.all", c.projects);
    RunResult r = f.box.run(c.args);
    // With --json the output has no heading, so the expectation drops it for the case that ends
    // with that option.
    std::string heading = c.args.back() == "--json" ? "" : f.heading();
    EXPECT_EQ(r.out, heading + c.out);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(DomainAdd, SendsTheBodyOfTheServiceKind) {
  const std::string added = "  domain a.test added to ";
  struct Case {
    std::vector<std::string> options;
    std::string body;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"shop/api", "--host", "a.test", "--port", "8080"},
       R"({"applicationId":"a1","certificateType":"letsencrypt","domainType":"application","host":"a.test","https":true,"path":"/","port":8080,"stripPath":false})",
       added + "shop/api\n"},
      {{"shop/web", "--host", "a.test", "--port", "+3000", "--service", "frontend", "--cert", "custom", "--path",
        "/app", "--resolver", "dns<1>"},
       R"({"certificateType":"custom","composeId":"c1","customCertResolver":"dns\u003c1\u003e","domainType":"compose","host":"a.test","https":true,"path":"/app","port":3000,"serviceName":"frontend","stripPath":false})",
       added + "shop/web\n"},
      {{"shop/api", "--host", "a.test", "--port", "80", "--no-https", "--env", "staging"},
       R"({"applicationId":"a2","certificateType":"none","domainType":"application","host":"a.test","https":false,"path":"/","port":80,"stripPath":false})",
       added + "shop/api\n"},
  };
  for (const Case& c : cases) {
    Fixture f;
    // The new id in this reply is not printed; the success line is built from the host and the
    // service.
    f.panel.on("domain.create", fake::ok(json{{"domainId", "new"}}));
    std::vector<std::string> args = {"domain", "add", "prod"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = f.box.run(args);
    EXPECT_EQ(r.out, f.heading() + c.out) << c.body;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    auto creates = f.panel.calls("domain.create");
    // Exactly one request, checked with a fatal assertion because the next lines index it.
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].method, "POST");
    // Compared as text, so key order, spacing and the escapes are all pinned.
    EXPECT_EQ(creates[0].body, c.body);
  }
}

TEST(DomainAdd, BadInputIsRefusedBeforeAnyDomainRequest) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  // The rows also fix which complaint wins. A service that cannot be found is reported before
  // missing options: shop/nope lacks both host and port. A missing port is reported before an
  // unsuitable kind: shop/db without a port hears about the port, and with one about the kind.
  const std::vector<Case> cases = {
      {{"add", "prod", "shop/api", "--host", "a.test"}, "--port is required"},
      {{"add", "prod", "shop/web", "--host", "a.test", "--port", "80"}, "--service is required for compose"},
      {{"add", "prod", "shop/db", "--host", "a.test", "--port", "5432"}, "domains are for application/compose"},
      {{"add", "prod", "shop/db", "--host", "a.test"}, "--port is required"},
      {{"add", "prod", "shop/api", "--port", "80"}, "--host is required"},
      {{"add", "prod", "shop/nope"}, "service \"shop/nope\" not found"},
      {{"add", "prod"}, "service must be PROJECT/SERVICE, got \"\""},
  };
  for (const Case& c : cases) {
    Fixture f;
    std::vector<std::string> args = {"domain"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = f.box.run(args);
    EXPECT_EQ(r.out, f.heading() + "  error: " + c.error + "\n") << c.error;
    EXPECT_EQ(r.status, 1);
    // The catalogue may have been read to find the service, so the check is limited to the request
    // that would change something.
    EXPECT_TRUE(f.panel.calls("domain.create").empty()) << c.error;
  }
}

// A custom certificate needs a resolver: without one the route would have no
// TLS settings. The command line is refused before any panel is asked.
TEST(DomainAdd, CustomCertificateWithoutResolverStopsBeforeAnyRequest) {
  const std::string domainUsage = "domain add NAME PROJ/SVC --host H --port N --cert custom --resolver R";
  const std::string deployUsage = "deploy NAME ... --domain H --cert custom --resolver R";
  // An empty "--resolver=" counts as no resolver. The second case also lacks host and port, yet it
  // gets the resolver usage, so this check comes before the ones made per service. The deploy
  // command follows the same rule with its own usage text.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"domain", "add", "prod", "shop/api", "--host", "a.test", "--port", "80", "--cert", "custom"}, domainUsage},
      {{"domain", "add", "all", "shop/api", "--cert", "custom", "--resolver="}, domainUsage},
      {{"deploy", "prod", "--repo", "https://git.test/a.git", "--domain", "a.test", "--port", "80", "--service",
        "web", "--cert", "custom"},
       deployUsage},
  };
  for (const auto& [args, usage] : cases) {
    Fixture f;
    RunResult r = f.box.run(args);
    // No heading is printed, because the refusal concerns the command line and not a panel; the
    // message goes to standard error.
    EXPECT_EQ(r.out, "") << usage;
    EXPECT_EQ(r.err, "error: " + usage + "\n");
    EXPECT_EQ(r.status, 1);
    // Looks at all requests, so not even the catalogue may have been fetched.
    EXPECT_TRUE(f.panel.requests().empty()) << usage;
  }
}

TEST(DomainAdd, PanelRefusalIsThePanelsError) {
  Fixture f;
  f.panel.on("domain.create", fake::status(400, R"({"message":"Domain already exists"})"));
  RunResult r = f.box.run({"domain", "add", "prod", "shop/api", "--host", "a.test", "--port", "80", "--json"});
  // With --json a failure is a record of panel and error. The panel's body is itself JSON, so its
  // quotes are escaped inside the error string.
  EXPECT_EQ(json::parse(r.out),
            json::parse(R"([{"panel":"prod","error":"400 Bad Request: {\"message\":\"Domain already exists\"}"}])"));
  EXPECT_EQ(r.status, 1);
}

TEST(DomainRm, RemovesTheFirstExactMatchInCatalogueOrder) {
  // blog/site carries api.shop.test too, after shop/api in catalogue order.
  const json siteDomains = json::array({{{"host", "api.shop.test"}, {"domainId", "d-2"}}});
  struct Case {
    std::string host;
    std::string deleteBody;  // "" when nothing may be deleted
    std::string out;
    int status;
  };
  // The host api.shop.test is on shop/api with id 7 and on blog/site with id "d-2"; the first in
  // catalogue order is removed and the other is left alone. The id goes back in the JSON type it
  // came in, a number for 7 and a string for "d-9". Hosts must match exactly, so a different case
  // finds nothing, and a missing host is reported as an empty one.
  const std::vector<Case> cases = {
      {"api.shop.test", R"({"domainId":7})", "  domain api.shop.test removed from shop/api\n", 0},
      {"web.shop.test", R"({"domainId":"d-9"})", "  domain web.shop.test removed from shop/web\n", 0},
      {"API.shop.test", "", "  error: domain \"API.shop.test\" not found\n", 1},
      {"", "", "  error: domain \"\" not found\n", 1},
  };
  for (const Case& c : cases) {
    Fixture f(siteDomains);
    f.panel.on("domain.delete", fake::ok(true));
    std::vector<std::string> args = {"domain", "rm", "prod"};
    // For the empty host the argument is left out altogether instead of being passed as an empty
    // word.
    if (!c.host.empty())
      args.push_back(c.host);
    RunResult r = f.box.run(args);
    EXPECT_EQ(r.out, f.heading() + c.out) << c.host;
    EXPECT_EQ(r.status, c.status);
    auto deletes = f.panel.calls("domain.delete");
    // Fatal, so that the body is read only when the request exists. For the failing cases it shows
    // that nothing was deleted.
    ASSERT_EQ(deletes.size(), c.deleteBody.empty() ? 0u : 1u) << c.host;
    if (!c.deleteBody.empty()) {
      EXPECT_EQ(deletes[0].body, c.deleteBody);
    }
  }

  Fixture refused;
  // The reply ends in a newline, but the output below has a single line break after the message,
  // so the trailing one must be trimmed.
  refused.panel.on("domain.delete", fake::status(404, "no such domain\n"));
  RunResult r = refused.box.run({"domain", "rm", "prod", "web.shop.test"});
  EXPECT_EQ(r.out, refused.heading() + "  error: 404 Not Found: no such domain\n");
  EXPECT_EQ(r.status, 1);
}

// Hosts whose probes fail without leaving the machine: a second colon is
// refused before any connection, a 70-letter label before any DNS query.
const std::string kLongHost = std::string(70, 'x') + ".invalid";

// A fixture whose only domains are `hosts` on blog/site: nothing else is probed.
struct CheckFixture : Fixture {
  // recordsOf is static because it runs here to build the argument of the base class, before this
  // object's own part exists.
  explicit CheckFixture(const std::vector<std::string>& hosts) : Fixture(recordsOf(hosts)) {
    // Replaces the answers set by the base fixture, so the shop services contribute no domains of
    // their own.
    panel.on("domain.byApplicationId", fake::ok(json::array()));
    panel.on("domain.byComposeId", fake::ok(json::array()));
  }
  static json recordsOf(const std::vector<std::string>& hosts) {
    json out = json::array();
    for (const std::string& h : hosts)
      out.push_back({{"host", h}});
    return out;
  }
};

TEST(DomainCheck, PerHostFailuresAreCells) {
  // The order matters below, where rows are looked up by index: 0 and 2 are the repeated host, 1
  // the long one, 3 and 4 the last two.
  CheckFixture f({"bad:8443", kLongHost, "bad:8443", "empty:1", "text:2"});
  // Gives each host another kind of answer: an object, a bare string, an empty body with status
  // 200, and, for the long host that matches no branch, a 503.
  f.panel.onCall("domain.validateDomain", [](const fake::Recorded& r) {
    std::string host = r.bodyJSON().value("domain", "");
    if (host == "bad:8443")
      return fake::ok(json{{"isValid", false}, {"error", "<no A record>"}});
    if (host == "text:2")
      return fake::ok("points elsewhere");
    if (host == "empty:1")
      return fake::status(200, "");
    return fake::status(503, "dns down");
  });
  RunResult one = f.box.run({"domain", "check", "prod", "bad:8443"});
  // The DNS cell is the panel's answer as compact JSON with sorted keys and escaped angle
  // brackets. The probe appends its own port, which turns bad:8443 into bad:8443:443 and makes the
  // address invalid. Without a certificate, days and issuer are dashes.
  EXPECT_EQ(one.out,
            f.heading() +
                "DOMAIN    DNS                                                  TLS_EXPIRES                           "
                "                    DAYS  ISSUER\n"
                R"(bad:8443  {"error":"\u003cno A record\u003e","isValid":false}  no TLS: address bad:8443:443: too many colons in address  -     -)"
                "\n"
                R"(bad:8443  {"error":"\u003cno A record\u003e","isValid":false}  no TLS: address bad:8443:443: too many colons in address  -     -)"
                "\n");
  EXPECT_EQ(one.err, "");
  // A failed check of a host is a result, not an error of the command, so the status stays 0.
  EXPECT_EQ(one.status, 0);
  // The same host twice: validated and probed for each record.
  auto validations = f.panel.calls("domain.validateDomain");
  // Counted before the next run, which validates all five records again. The host argument kept
  // the other three from being validated here.
  ASSERT_EQ(validations.size(), 2u);
  EXPECT_EQ(validations[0].method, "POST");
  EXPECT_EQ(validations[0].body, R"({"domain":"bad:8443"})");

  RunResult all = f.box.run({"domain", "check", "prod", "--json"});
  EXPECT_EQ(all.status, 0);
  json rows = json::parse(all.out);
  ASSERT_EQ(rows.size(), 5u) << all.out;
  // Expected record for a host without a readable certificate; days and issuer are dashes in that
  // case.
  auto row = [](const std::string& domain, const std::string& dns, const std::string& tls) {
    return json{{"panel", "prod"}, {"domain", domain}, {"dns", dns}, {"tls_expires", tls}, {"days", "-"}, {"issuer", "-"}};
  };
  // An empty body is shown as "null", while the bare string in the next row appears without its
  // JSON quotes.
  EXPECT_EQ(rows[3], row("empty:1", "null", "no TLS: address empty:1:443: too many colons in address"));
  EXPECT_EQ(rows[4], row("text:2", "points elsewhere", "no TLS: address text:2:443: too many colons in address"));
  EXPECT_EQ(rows[1].at("dns"), "error: 503 Service Unavailable: dns down");
  // Only the beginning is compared, because the reason after the host name comes from the resolver
  // and its wording may vary.
  EXPECT_EQ(rows[1].at("tls_expires").get<std::string>().rfind("no TLS: lookup " + kLongHost + ": ", 0), 0u)
      << rows[1];
  EXPECT_EQ(rows[1].at("days"), "-");
}

TEST(DomainCheck, UnknownHostAndFailingCatalogue) {
  CheckFixture f({"bad:1"});
  RunResult none = f.box.run({"domain", "check", "prod", "nowhere.test"});
  // A host that is not in the catalogue gives an empty table and status 0; the panel is not asked
  // to validate it.
  EXPECT_EQ(none.out, f.heading() + "DOMAIN  DNS  TLS_EXPIRES  DAYS  ISSUER\n");
  EXPECT_EQ(none.status, 0);
  EXPECT_TRUE(f.panel.calls("domain.validateDomain").empty());

  // Without a catalogue there are no hosts to show, so this failure is an error of the whole
  // command, unlike the failures of single hosts.
  f.panel.on("project.all", fake::status(500, "down"));
  RunResult failed = f.box.run({"domain", "check", "prod"});
  EXPECT_EQ(failed.out, f.heading() + "  error: 500 Internal Server Error: down\n");
  EXPECT_EQ(failed.status, 1);
}

// The command always probes port 443: only root may serve that on loopback.
TEST(DomainCheck, ReadsTheCertificateServedOnPort443) {
  // One certificate with 60 days left and one that ended 3 days ago, which gives the expected DAYS
  // values "60" and "-3".
  const fake::Pem validPem = fake::validCert("shop.test", 60), expiredPem = fake::expiredCert("old.test", 3);
  auto valid = fake::TLSServer::onPort443(validPem);
  if (!valid)
    GTEST_SKIP() << "binding port 443 needs root";
  auto expired = fake::TLSServer::onPort443(expiredPem);
  // The first server could bind the port, so a failure here is no longer a lack of rights and
  // fails the test instead of skipping it.
  ASSERT_TRUE(expired);
  const std::string validHost = valid->address(), expiredHost = expired->address();
  // The hosts are the servers' own addresses. Both use port 443, so the address is what tells them
  // apart.
  CheckFixture f({validHost, expiredHost});
  f.panel.on("domain.validateDomain", fake::ok(json{{"isValid", true}}));
  // The dates the certificates themselves carry: the same day at any hour.
  auto expires = [](const fake::Pem& pem) { return utcDate(Clock::from_time_t(pem.notAfter)); };
  const std::string dns = R"({"isValid":true})";

  RunResult r = f.box.run({"domain", "check", "prod"});
  // The table is built with the same alignment function, since the addresses and dates that set
  // the column widths are known only at run time. The expired certificate still yields its date
  // and issuer, with a negative number of days.
  EXPECT_EQ(r.out, f.heading() + alignTable({{"DOMAIN", "DNS", "TLS_EXPIRES", "DAYS", "ISSUER"},
                                           {validHost, dns, expires(validPem), "60", fake::kTestCA},
                                           {expiredHost, dns, expires(expiredPem), "-3", fake::kTestCA}}));
  EXPECT_EQ(r.status, 0);

  // The host argument limits this run to the expired server. Days and the DNS answer are strings
  // in the JSON form too.
  RunResult js = f.box.run({"domain", "check", "prod", expiredHost, "--json"});
  EXPECT_EQ(json::parse(js.out), json::array({{{"panel", "prod"},
                                                {"domain", expiredHost},
                                                {"dns", dns},
                                                {"tls_expires", expires(expiredPem)},
                                                {"days", "-3"},
                                                {"issuer", fake::kTestCA}}}));
  EXPECT_EQ(valid->serverNames(), std::vector<std::string>{""});  // addresses are never sent as server names
  // Probed once in each of the two runs, whereas the other server was left out of the second and
  // has a single entry.
  EXPECT_EQ(expired->serverNames().size(), 2u);
}

TEST(DomainCheck, BrokenAndSilentHostsOnPort443AreCells) {
  // Stands for a server whose handshake fails. The binding also decides whether the test can run
  // at all, as in the test above.
  auto broken = fake::onLoopback443<fake::BrokenCertServer>();
  if (!broken)
    GTEST_SKIP() << "binding port 443 needs root";
  auto silent = fake::onLoopback443<fake::SilentServer>();
  ASSERT_TRUE(silent);
  const std::string brokenHost = broken->address(), silentHost = silent->address();
  CheckFixture f({brokenHost, silentHost});
  // A bare true as the panel's answer, expected below as the text "true" in the DNS cell and not
  // as a JSON boolean.
  f.panel.on("domain.validateDomain", fake::ok(true));

  // This run takes at least five seconds, as the silent server never answers and the probe has to
  // reach its limit.
  RunResult r = f.box.run({"domain", "check", "prod", "--json"});
  EXPECT_EQ(r.status, 0);
  json rows = json::parse(r.out);
  ASSERT_EQ(rows.size(), 2u) << r.out;
  EXPECT_EQ(rows[0].at("dns"), "true");
  // A prefix check: the reason that follows comes from the TLS layer, so just the address and the
  // failing step are fixed.
  EXPECT_EQ(rows[0].at("tls_expires").get<std::string>().rfind("no TLS: tls handshake with " + brokenHost + ":443: ", 0),
            0u)
      << rows[0];
  // The command's own limit ends a handshake that never comes.
  EXPECT_EQ(rows[1].at("tls_expires"), "no TLS: tls handshake with " + silentHost + ":443: timed out after 5s");
  EXPECT_EQ(rows[1].at("days"), "-");
  EXPECT_EQ(rows[1].at("issuer"), "-");
}

}  // namespace
