#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "support/fake_panel.h"

namespace fake {

// A panel's monitoring service on 127.0.0.1: answers GET /metrics with the
// samples set by `serve`, and 401 to a request without the right bearer
// token. Every request is recorded.
class Monitoring : public Server {
 public:
  explicit Monitoring(std::string token = "mon-token");

  // Answer /metrics with `answer` (a list of samples, null, anything).
  void serve(const json& answer);
  // Answer /metrics with a raw reply.
  void serveReply(Reply reply);

  const std::string& token() const { return token_; }
  // What `panel` reports for user.getMetricsToken so that it points here.
  json tokenAnswer() const;
  // Make `panel` point at this service.
  void announceOn(Panel& panel) const;

 private:
  std::string token_;
  std::mutex replyMutex_;
  Reply reply_;
};

// A sample as the monitoring service sends it: figures as texts, uptime as
// a number.
json sample(const std::string& cpu, const std::string& memUsed, const std::string& diskUsed);

}  // namespace fake
