/*
 * Converts time points into day counts and UTC dates, while the probe itself returns an empty
 * certificate with an error.
 */
#include "net/tls_probe.h"

#include <ctime>

std::pair<Certificate, Err> probeTLS(const std::string&, int, std::chrono::milliseconds) {
  return {Certificate(), Err("TLS probe not built yet")};
}

// The cast drops the fraction towards zero: 47 hours ahead gives 1, and 12 hours past gives 0, not
// -1.
int64_t daysLeft(Clock::time_point when) {
  double hours = std::chrono::duration<double, std::ratio<3600>>(when - Clock::now()).count();
  return static_cast<int64_t>(hours / 24);
}

std::string utcDate(Clock::time_point when) {
  std::time_t t = Clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}
