#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "util/err.h"
#include "panel/registry.h"

namespace vantorel {

// Where a panel's monitoring service listens and the token it wants.
struct MetricsConn {
  std::string base;   // "http://HOST:PORT", no path, no trailing "/"
  std::string token;  // sent as "Authorization: Bearer TOKEN"
};

// The monitoring service of `panel`, as the panel reports it
// (user.getMetricsToken): plain http on the host of the panel's URL and the
// reported port. Fails with "metrics token: CAUSE" when the panel cannot be
// asked, and with "monitoring not configured on panel" when its answer lacks
// the metricsConfig.server object.
Result<MetricsConn> metricsConn(const Panel& panel);

// The newest host sample of `panel`'s monitoring service (one sample asked
// for). Errors of `metricsConn` pass unchanged; anything else that keeps a
// sample from arriving (no answer, a refusal, an answer that is not a list
// of objects, an empty list) fails with
// "metrics fetch failed (is BASE reachable?): CAUSE", CAUSE "<nil>" when the
// list was simply empty.
// `unreadable`, when given, tells whether the failure was an answer that
// came but could not be read (as opposed to no answer or a refusal).
Result<nlohmann::json> lastMetric(const Panel& panel, bool* unreadable = nullptr);

// The host of `url` without user information and port; an IPv6 address
// without its brackets. "" when `url` is not a URL (`parseURL` refuses it).
std::string hostOf(const std::string& url);

// The monitoring base address for a panel at `panelURL` whose monitoring
// listens on `port`: "http://HOST:PORT", an IPv6 host put back in brackets
// so that the address stays a valid URL.
std::string monitoringBase(const std::string& panelURL, const nlohmann::json& port);

}  // namespace vantorel
