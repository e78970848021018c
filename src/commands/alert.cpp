// alert [NAME] ...: the fixed series of checks, their report and the
// notification of what they found.
#include "commands/commands.h"
#include "commands/notify.h"
#include "panel/api_client.h"
#include "panel/catalogue.h"
#include "panel/domains.h"
#include "panel/metrics.h"
#include "panel/version.h"
#include "tls/probe.h"
#include "util/concurrency.h"
#include "util/env.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

using Alerts = std::vector<std::string>;

// The hosts of the HTTPS domains of `service`, in the panel's order.
std::vector<std::string> httpsHosts(const Panel& panel, const svc& service) {
  std::vector<std::string> hosts;
  for (const json& domain : domainsOf(panel, service)) {
    const json& https = member(domain, "https");
    if (https.is_boolean() && https.get<bool>())
      hosts.push_back(str(member(domain, "host")));
  }
  return hosts;
}

// The finding of the certificate that `host` presents, "" when it is fine.
std::string certificateFinding(const std::string& host, const Options& f) {
  auto [cert, err] = probeTLS(host);
  if (err)
    return "domain " + host + ": TLS check failed: " + err.text();
  int64_t days = daysLeft(cert.notAfter);
  if (days < f.number("cert-days", 14))
    return "domain " + host + ": certificate expires in " + std::to_string(days) + " days";
  return "";
}

// Whether a failed call got an answer that could not be read, or one the
// transport would not take (as opposed to no answer or a refusal, which the
// checks pass over).
bool unreadable(const Err& err) {
  return err.kind() == Failure::Undecodable || err.kind() == Failure::Local;
}

// Why `answer` is not a list of objects, "" when it is.
std::string notAListOfObjects(const json& answer) {
  if (!answer.is_array())
    return std::string("answer is ") + (answer.is_null() ? "empty" : answer.type_name());
  for (const json& element : answer)
    if (!element.is_object())
      return std::string("an element is ") + element.type_name();
  return "";
}

// The list that `proc` answers, or null when there is none to check: the
// call failed without an answer, or the answer is no list. An answer the
// check cannot read wholly is a finding, never a pass; the objects of a
// list are checked all the same.
json readList(const Panel& panel, const std::string& proc, const std::string& what, Alerts& alerts) {
  json answer;
  Err err = get(panel, proc, json::object(), &answer);
  std::string problem = unreadable(err) ? err.text() : err ? "" : notAListOfObjects(answer);
  if (!problem.empty())
    alerts.push_back("cannot read the " + what + ": " + problem);
  return err || !answer.is_array() ? json() : answer;
}

void checkServices(const Panel& panel, const Options& f, Alerts& alerts) {
  json projectList = readList(panel, "project.all", "project list", alerts);
  if (projectList.is_null())
    return;
  // The findings in service order: fixed ones, and certificates to probe,
  // which are probed several at once.
  struct Finding {
    std::string text;
    std::string probedHost;
  };
  std::vector<Finding> findings;
  for (const svc& service : catalogueOf(panel, list(projectList))) {
    if (service.Status == "error")
      findings.push_back({"service " + service.Project + "/" + service.Name + " is in error state", ""});
    if (!f.has("no-certs") && isActive(service.Status))
      for (const std::string& host : httpsHosts(panel, service))
        findings.push_back({"", host});
  }
  forEachConcurrently(findings.size(), panelParallel(), [&](size_t i) {
    if (!findings[i].probedHost.empty())
      findings[i].text = certificateFinding(findings[i].probedHost, f);
  });
  for (const Finding& finding : findings)
    if (!finding.text.empty())
      alerts.push_back(finding.text);
}

void checkServers(const Panel& panel, Alerts& alerts) {
  json answer = readList(panel, "server.all", "server list", alerts);
  for (const json& server : list(answer)) {
    std::string status = str(member(server, "serverStatus"));
    if (!status.empty() && status != "active")
      alerts.push_back("server " + str(member(server, "name")) + " is " + status);
  }
}

struct Limit {
  const char* member;
  const char* option;
};
const Limit kLimits[] = {{"cpu", "cpu"}, {"memUsed", "mem"}, {"diskUsed", "disk"}};

void checkMetrics(const Panel& panel, const Options& f, Alerts& alerts) {
  bool unreadableAnswer = false;
  auto [sample, err] = lastMetric(panel, &unreadableAnswer);
  if (err) {
    if (f.has("require-metrics") || unreadableAnswer)
      alerts.push_back("metrics unavailable: " + err.text());
    return;
  }
  for (const Limit& limit : kLimits) {
    const json& reading = member(sample, limit.member);
    if (!reading.is_null() && !readsAsNumber(reading)) {
      alerts.push_back("cannot read " + std::string(limit.member) + " of the metrics sample: " + compact(reading));
      continue;
    }
    double value = num(reading);
    double most = static_cast<double>(f.number(limit.option, 90));
    if (value > most)
      alerts.push_back(std::string(limit.member) + " at " + fixed(value, 1) + "% (limit " + fixed(most, 0) + "%)");
  }
}

Alerts findings(const Panel& panel, const Options& f) {
  Alerts alerts;
  if (Err e = panelVersion(panel).err) {
    alerts.push_back("panel DOWN: " + e.text());
    return alerts;
  }
  checkServices(panel, f, alerts);
  checkServers(panel, alerts);
  checkMetrics(panel, f, alerts);
  return alerts;
}

// TOKEN@CHAT for Telegram: --telegram as given when it holds "@", else
// VANTOREL_TELEGRAM_TOKEN, "@" and --telegram as the chat (so the token
// need not be on the command line); "" without a chat.
std::string telegramTarget(const Options& f) {
  const std::string given = f.text("telegram");
  const std::string token = envText("VANTOREL_TELEGRAM_TOKEN");
  if (given.empty() || given.find('@') != std::string::npos || token.empty())
    return given;
  return token + "@" + given;
}

}  // namespace

Err cmdAlert(const Panel& panel, const Options& f, Report& out) {
  Alerts alerts = findings(panel, f);
  Table rows = {{"LEVEL", "MESSAGE"}};
  for (const auto& message : alerts)
    rows.push_back({"ALERT", message});
  if (alerts.empty())
    rows.push_back({"OK", "all checks passed"});
  out.table(rows);
  if (alerts.empty())
    return Err();

  out.fail();
  std::string message = panel.Name + ": ";
  for (size_t i = 0; i < alerts.size(); ++i)
    message += (i ? "; " : "") + alerts[i];
  notify(f.text("webhook"), telegramTarget(f), message);
  return Err();
}

}  // namespace vantorel
