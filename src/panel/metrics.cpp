/*
 * Asks a panel where its monitoring service listens, then fetches the newest sample from that
 * service directly. `lastMetric` takes the base address and token from `metricsConn`, sends its
 * own bearer request and passes the decoded answer through `samplesOf`. No connection is kept
 * between calls, so each fetch asks the panel first.
 */
#include "panel/metrics.h"

#include "http/url.h"
#include "panel/api_client.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

std::string hostOf(const std::string& url) {
  auto [parsed, err] = parseURL(url);
  return err ? "" : parsed.host;
}

std::string monitoringBase(const std::string& panelURL, const json& port) {
  URL monitoring;
  monitoring.host = hostOf(panelURL);
  return "http://" + monitoring.hostText() + ":" + textOf(port);
}

Result<MetricsConn> metricsConn(const Panel& panel) {
  json answer;
  if (Err e = get(panel, "user.getMetricsToken", json::object(), &answer, Expect::Object))
    return {MetricsConn(), e.wrap("metrics token: ")};
  const json& config = member(answer, "metricsConfig");
  const json& server = member(config, "server");
  if (!config.is_object() || !server.is_object())
    return {MetricsConn(), Err("monitoring not configured on panel")};
  MetricsConn conn;
  conn.base = monitoringBase(panel.URL, member(server, "port"));
  conn.token = str(member(server, "token"));
  return {conn, Err()};
}

namespace {

// The samples of a monitoring answer: null or nothing reads as no samples;
// anything but a list of objects is an error.
Err samplesOf(const json& answer, std::vector<json>& samples) {
  if (answer.is_null())
    return Err();
  if (!answer.is_array())
    return Err("answer is not a list of samples: " + std::string(answer.type_name()));
  // Samples ahead of a bad element stay in `samples`, so callers must look at the error before
  // using them.
  for (const json& sample : answer) {
    if (!sample.is_object())
      return Err("answer is not a list of samples: element is " + std::string(sample.type_name()));
    samples.push_back(sample);
  }
  return Err();
}

}  // namespace

Result<json> lastMetric(const Panel& panel, bool* unreadable) {
  auto [conn, connErr] = metricsConn(panel);
  if (connErr)
    return {json(), connErr};
  Request request;
  request.method = "GET";
  request.url = conn.base + "/metrics?limit=1";
  request.headers = {"Authorization: Bearer " + conn.token};
  json answer;
  std::vector<json> samples;
  Err err = doRequest(request, &answer, Expect::Any);
  if (!err) {
    err = samplesOf(answer, samples);
    // The flag is only ever raised here, so the caller has to start it at false.
    if (err && unreadable)
      *unreadable = true;
  }
  if (!err && !samples.empty())
    return {samples.back(), Err()};
  // Without an error, this point is reached when the answer was null or an empty list, and both
  // read as "<nil>".
  std::string cause = err ? err.text() : "<nil>";
  return {json(), Err("metrics fetch failed (is " + conn.base + " reachable?): " + cause)};
}

}  // namespace vantorel
