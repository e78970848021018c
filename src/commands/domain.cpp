// domains and domain add|rm|check: the domains of every service, their
// DNS and their live certificates.
#include "commands/commands.h"
#include "commands/domain_options.h"
#include "panel/api_client.h"
#include "panel/catalogue.h"
#include "panel/domains.h"
#include "tls/probe.h"
#include "util/concurrency.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The service is resolved before the options are read, because whether --service is required
// depends on its kind. Each check returns before addDomain, so a missing host or port leaves the
// panel as it was.
Err addAction(const Panel& panel, const Words& words, const Options& f, Report& out) {
  auto [service, err] = resolve(panel, wordAt(words, 1), f.text("env"));
  if (err)
    return err;
  std::string host = f.text("host");
  if (host.empty())
    return Err("--host is required");
  auto [spec, misuse] = domainSpec(host, f, service);
  if (misuse)
    return misuse;
  if (Err e = addDomain(panel, spec, service))
    return e;
  out.done("domain " + host + " added to " + service.Project + "/" + service.Name);
  return Err();
}

// Removes the first record for the host in catalogue order; hosts match exactly.
Err removeAction(const Panel& panel, const Words& words, Report& out) {
  const std::string host = wordAt(words, 1);
  auto [all, err] = services(panel);
  if (err)
    return err;
  // Services are walked one by one and the walk ends at the first match, so a host held by two
  // services loses one record per run and needs a second `rm` for the other.
  for (const svc& s : all)
    for (const json& domain : domainsOf(panel, s)) {
      if (str(member(domain, "host")) != host)
        continue;
      // The panel deletes by record id, so the host serves only to find the record.
      if (Err e = post(panel, "domain.delete", json{{"domainId", member(domain, "domainId")}}))
        return e;
      out.done("domain " + host + " removed from " + s.Project + "/" + s.Name);
      return Err();
    }
  return Err("domain " + quote(host) + " not found");
}

// The DNS cell: the panel's own validation verdict.
std::string dnsCell(const Panel& panel, const std::string& host) {
  json answer;
  // A failed call becomes the cell's text instead of an error, so the TLS probe of the same host
  // still runs.
  if (Err e = post(panel, "domain.validateDomain", json{{"domain", host}}, &answer))
    return "error: " + e.text();
  return compact(answer);
}

// One row of the check table; per-host failures become cell texts.
std::vector<std::string> checkRow(const Panel& panel, const std::string& host) {
  std::string dns = dnsCell(panel, host);
  auto [cert, err] = probeTLS(host);
  // The dashes fill DAYS and ISSUER, keeping the row at the five cells of the header.
  if (err)
    return {host, dns, "no TLS: " + err.text(), "-", "-"};
  return {host, dns, utcDate(cert.notAfter), std::to_string(daysLeft(cert.notAfter)), cert.issuerCN};
}

Err checkAction(const Panel& panel, const Words& words, Report& out) {
  const std::string only = wordAt(words, 1);
  auto [all, err] = services(panel);
  if (err)
    return err;
  // Hosts are not deduplicated: one attached to two services is checked twice and gets two rows.
  std::vector<std::string> hosts;
  for (const svc& s : all)
    for (const json& domain : domainsOf(panel, s)) {
      std::string host = str(member(domain, "host"));
      if (only.empty() || host == only)
        hosts.push_back(host);
    }
  // Each row asks the panel and probes the host: several rows at once.
  Table rows(hosts.size() + 1);
  rows[0] = {"DOMAIN", "DNS", "TLS_EXPIRES", "DAYS", "ISSUER"};
  // Row 0 is the header, so hosts[0] lands in rows[1]. The table has its full size before the jobs
  // start and each job writes only its own row, which needs no lock and keeps catalogue order;
  // appending from the jobs would race.
  forEachConcurrently(hosts.size(), panelParallel(), [&](size_t i) { rows[i + 1] = checkRow(panel, hosts[i]); });
  out.table(rows);
  return Err();
}

}  // namespace

Err cmdDomains(const Panel& panel, Report& out) {
  auto [all, err] = services(panel);
  if (err)
    return err;
  Table rows = {{"PROJECT", "SERVICE", "DOMAIN", "STATE"}};
  // STATE is the status of the service, so its domains all show the same one, and a service
  // without domains gets no row.
  for (const svc& s : all)
    for (const json& domain : domainsOf(panel, s))
      rows.push_back({s.Project, s.Name, domainURL(domain), state(s.Status)});
  out.table(rows);
  return Err();
}

Err cmdDomain(const Panel& panel, const Words& words, const Options& f, Report& out) {
  return runAction({{"add", [&] { return addAction(panel, words, f, out); }},
                    {"rm", [&] { return removeAction(panel, words, out); }},
                    {"check", [&] { return checkAction(panel, words, out); }}},
                   wordAt(words, 0), "domain add|rm|check");
}

}  // namespace vantorel
