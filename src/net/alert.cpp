// alert [NAME] ...: the fixed series of checks, their report and the
// notification of what they found.
#include <cstdio>

#include "core/api_client.h"
#include "core/output.h"
#include "core/readers.h"
#include "core/text.h"
#include "main/commands.h"
#include "net/domains.h"
#include "net/metrics.h"
#include "net/notify.h"
#include "net/tls_probe.h"
#include "services/catalogue.h"
#include "services/listings.h"

namespace {

using Alerts = std::vector<std::string>;

// The certificate findings for the HTTPS domains of one active service.
void checkCertificates(const Panel& panel, const svc& service, const F& f, Alerts& alerts) {
  if (!isActive(service.Status))
    return;
  for (const json& domain : domainsOf(panel, service)) {
    const json& https = member(domain, "https");
    // The type test comes first because get<bool> throws on a value that is not a boolean.
    if (!https.is_boolean() || !https.get<bool>())
      continue;
    std::string host = str(member(domain, "host"));
    auto [cert, err] = probeTLS(host);
    if (err) {
      // A failed probe is a finding in itself, and the remaining domains are still checked.
      alerts.push_back("domain " + host + ": TLS check failed: " + err.text());
      continue;
    }
    int64_t days = daysLeft(cert.notAfter);
    // The limit itself passes: with the default of 14, a certificate with 14 days left is accepted
    // and one with 13 is reported.
    if (days < f.n("cert-days", 14))
      alerts.push_back("domain " + host + ": certificate expires in " + std::to_string(days) + " days");
  }
}

void checkServices(const Panel& panel, const F& f, Alerts& alerts) {
  auto [catalogue, err] = services(panel);
  // An unreadable catalogue ends this check without a finding; the server and metric checks still
  // run.
  if (err)
    return;
  for (const svc& service : catalogue) {
    if (service.Status == "error")
      alerts.push_back("service " + service.Project + "/" + service.Name + " is in error state");
    if (!f.has("no-certs"))
      checkCertificates(panel, service, f, alerts);
  }
}

void checkServers(const Panel& panel, Alerts& alerts) {
  json answer;
  if (get(panel, "server.all", json::object(), &answer))
    return;
  for (const json& server : list(answer)) {
    std::string status = str(member(server, "serverStatus"));
    // An empty status is passed over, so a server is reported only for a stated status other than
    // "active".
    if (!status.empty() && status != "active")
      alerts.push_back("server " + str(member(server, "name")) + " is " + status);
  }
}

// Pairs a member of the metric sample with the option that sets its limit, since the two names
// differ: memUsed is held against --mem.
struct Limit {
  const char* member;
  const char* option;
};
const Limit kLimits[] = {{"cpu", "cpu"}, {"memUsed", "mem"}, {"diskUsed", "disk"}};

void checkMetrics(const Panel& panel, const F& f, Alerts& alerts) {
  auto [sample, err] = lastMetric(panel);
  if (err) {
    // Missing metrics count as a finding only on request, with --require-metrics.
    if (f.has("require-metrics"))
      alerts.push_back("metrics unavailable: " + err.text());
    return;
  }
  for (const Limit& limit : kLimits) {
    double value = num(member(sample, limit.member));
    double most = static_cast<double>(f.n(limit.option, 90));
    // Strictly above the limit: 90 against the default of 90 passes, while 90.5 gives "cpu at
    // 90.5% (limit 90%)".
    if (value > most)
      alerts.push_back(std::string(limit.member) + " at " + fixed(value, 1) + "% (limit " + fixed(most, 0) + "%)");
  }
}

// The version request serves as the sign of life. When it fails, the other checks are skipped, so
// a panel that is down yields one finding and not a series of follow-on errors.
Alerts findings(const Panel& panel, const F& f) {
  Alerts alerts;
  json version;
  if (Err e = get(panel, "settings.getDokployVersion", json::object(), &version)) {
    alerts.push_back("panel DOWN: " + e.text());
    return alerts;
  }
  checkServices(panel, f, alerts);
  checkServers(panel, alerts);
  checkMetrics(panel, f, alerts);
  return alerts;
}

}  // namespace

// Findings are not returned as an error: they go into the table, the failed flag and one
// notification. Without findings, nothing is sent.
Err cmdAlert(const Panel& panel, const F& f) {
  Alerts alerts = findings(panel, f);
  Table rows = {{"LEVEL", "MESSAGE"}};
  for (const auto& message : alerts)
    rows.push_back({"ALERT", message});
  if (alerts.empty())
    rows.push_back({"OK", "all checks passed"});
  table(rows);
  if (alerts.empty())
    return Err();

  // Makes entry return status 1 although this handler reports success.
  output().failed = true;
  std::string message = panel.Name + ": ";
  // Joins the findings into one text, such as "prod: server a is down; server b is down".
  for (size_t i = 0; i < alerts.size(); ++i)
    message += (i ? "; " : "") + alerts[i];
  std::fflush(stdout);  // the table is out before a slow receiver holds us up
  notify(f, message);
  return Err();
}
