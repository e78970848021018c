/*
 * Sorts failures into passing and final ones, and spaces the retries with random, doubling waits.
 */
#include "storage/part_retry.h"

#include <random>

namespace vantorel {

bool retryable(const Err& err) {
  if (err.unanswered())
    return true;
  const long status = err.status();
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

std::chrono::milliseconds retryWait(int retry) {
  thread_local std::mt19937 random{std::random_device{}()};
  // The shift stops at 10, so from retry 11 on the base stays at 256 s.
  const double base = 250.0 * static_cast<double>(1 << std::min(retry - 1, 10));
  std::uniform_real_distribution<double> jitter(0.5, 1.5);
  return std::chrono::milliseconds(static_cast<long long>(base * jitter(random)));
}

}  // namespace vantorel
