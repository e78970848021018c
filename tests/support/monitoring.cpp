/*
 * Answers /metrics with one stored reply that tests can swap at any time, provided the request
 * carries the expected bearer token; tokenAnswer and announceOn hand a panel the port and token
 * that lead here.
 */
#include "support/monitoring.h"

namespace fake {

Monitoring::Monitoring(std::string token) : token_(std::move(token)), reply_(ok(json(nullptr))) {
  onPathCall("/metrics", [this](const Recorded& request) {
    if (request.header("Authorization") != "Bearer " + token_)
      return status(401, "Unauthorized", "text/plain");
    // The lock lets serveReply swap the reply while requests come in; until the first swap the
    // answer is a JSON null.
    std::lock_guard<std::mutex> lock(replyMutex_);
    return reply_;
  });
}

void Monitoring::serve(const json& answer) {
  serveReply(ok(answer));
}

void Monitoring::serveReply(Reply reply) {
  std::lock_guard<std::mutex> lock(replyMutex_);
  reply_ = std::move(reply);
}

json Monitoring::tokenAnswer() const {
  return {{"metricsConfig", {{"server", {{"port", port()}, {"token", token_}, {"type", "Dokploy"}}}}}};
}

void Monitoring::announceOn(Panel& panel) const {
  panel.on("user.getMetricsToken", ok(tokenAnswer()));
}

json sample(const std::string& cpu, const std::string& memUsed, const std::string& diskUsed) {
  return {{"cpu", cpu},          {"memUsed", memUsed},       {"memUsedGB", "1.52"},   {"memTotal", "3.84"},
          {"diskUsed", diskUsed}, {"totalDisk", "78.5"},      {"networkIn", "120.4"},  {"networkOut", "33.1"},
          {"uptime", 86400},      {"timestamp", "2026-12-15T03:00:00.000Z"}};
}

}  // namespace fake
