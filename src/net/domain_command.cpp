/*
 * Carries out the domain actions for one panel: adding a host to a service, removing one, and
 * checking DNS and TLS. Adding resolves the service reference and leaves the request to addDomain.
 * Removing and checking both walk the whole service catalogue and ask domainsOf for the records of
 * each service, as a host alone does not tell which service owns it.
 */
#include "core/api_client.h"
#include "core/output.h"
#include "core/readers.h"
#include "core/text.h"
#include "main/commands.h"
#include "net/domains.h"
#include "net/tls_probe.h"

namespace {

// Word `i` of `words`, "" when the list is shorter.
std::string word(const Words& words, size_t i) {
  return i < words.size() ? words[i] : std::string();
}

// The service is resolved before --host is looked at, so a wrong reference is reported ahead of a
// missing host.
Err addAction(const Panel& panel, const Words& words, const F& f) {
  auto [service, err] = resolve(panel, word(words, 1), f.s("env"));
  if (err)
    return err;
  std::string host = f.s("host");
  if (host.empty())
    return Err("--host is required");
  if (Err e = addDomain(panel, host, f, service))
    return e;
  done("domain " + host + " added to " + service.Project + "/" + service.Name);
  return Err();
}

// Removes the first record for the host in catalogue order; hosts match exactly.
Err removeAction(const Panel& panel, const Words& words) {
  const std::string host = word(words, 1);
  auto [all, err] = services(panel);
  if (err)
    return err;
  for (const svc& s : all)
    for (const json& domain : domainsOf(panel, s)) {
      if (str(member(domain, "host")) != host)
        continue;
      // Deletion goes by the record's id. The return below ends the walk, so a second record with
      // the same host stays until the command is run again.
      if (Err e = post(panel, "domain.delete", json{{"domainId", member(domain, "domainId")}}))
        return e;
      done("domain " + host + " removed from " + s.Project + "/" + s.Name);
      return Err();
    }
  return Err("domain " + quote(host) + " not found");
}

// The DNS cell: the panel's own validation verdict.
std::string dnsCell(const Panel& panel, const std::string& host) {
  json answer;
  // A refused validation becomes the cell's text, so the TLS part of the row is still filled in.
  if (Err e = post(panel, "domain.validateDomain", json{{"domain", host}}, &answer))
    return "error: " + e.text();
  return compact(answer);
}

// One row of the check table; per-host failures become cell texts.
std::vector<std::string> checkRow(const Panel& panel, const std::string& host) {
  std::string dns = dnsCell(panel, host);
  // The probe does not look at the record's "https" member, so a plain HTTP domain is probed too.
  // The dashes keep a failed row at the five columns of the header.
  auto [cert, err] = probeTLS(host);
  if (err)
    return {host, dns, "no TLS: " + err.text(), "-", "-"};
  return {host, dns, utcDate(cert.notAfter), std::to_string(daysLeft(cert.notAfter)), cert.issuerCN};
}

// Rows are made one after another, each with a validation request and a TLS probe, so the time
// grows with the number of domains.
Err checkAction(const Panel& panel, const Words& words) {
  const std::string only = word(words, 1);
  auto [all, err] = services(panel);
  if (err)
    return err;
  Table rows = {{"DOMAIN", "DNS", "TLS_EXPIRES", "DAYS", "ISSUER"}};
  for (const svc& s : all)
    for (const json& domain : domainsOf(panel, s)) {
      std::string host = str(member(domain, "host"));
      // Without HOST every domain is checked. A HOST that matches none leaves just the header row
      // and is not an error.
      if (only.empty() || host == only)
        rows.push_back(checkRow(panel, host));
    }
  table(rows);
  return Err();
}

}  // namespace

Err cmdDomain(const Panel& panel, const Words& words, const F& f) {
  const std::string action = word(words, 0);
  if (action == "add")
    return addAction(panel, words, f);
  if (action == "rm")
    return removeAction(panel, words);
  if (action == "check")
    return checkAction(panel, words);
  return Err("domain add|rm|check");
}
