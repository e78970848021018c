#include "panel/metrics.h"

#include "panel/api_client.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

std::string hostOf(const std::string& url) {
  size_t start = url.find("://");
  if (start == std::string::npos)
    return "";
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos)
    authority = authority.substr(at + 1);
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    return close == std::string::npos ? authority.substr(1) : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

std::string monitoringBase(const std::string& panelURL, const json& port) {
  std::string host = hostOf(panelURL);
  if (host.find(':') != std::string::npos)
    host = "[" + host + "]";
  return "http://" + host + ":" + textOf(port);
}

Result<MetricsConn> metricsConn(const Panel& panel) {
  json answer;
  if (Err e = get(panel, "user.getMetricsToken", json::object(), &answer, Target::Object))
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
  Err err = doRequest(request, &answer, Target::Any);
  if (!err) {
    err = samplesOf(answer, samples);
    if (err && unreadable)
      *unreadable = true;
  }
  if (!err && !samples.empty())
    return {samples.back(), Err()};
  std::string cause = err ? err.text() : "<nil>";
  return {json(), Err("metrics fetch failed (is " + conn.base + " reachable?): " + cause)};
}

}  // namespace vantorel
