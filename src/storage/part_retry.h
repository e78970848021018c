#pragma once

#include <chrono>

#include "util/err.h"

namespace vantorel {

// How often one part of a transfer is tried again after a passing fault.
constexpr int kPartRetries = 3;

// Whether a part that failed with `err` (an answer's refusal carries its
// status) is worth sending again: no answer at all (a broken connection, a
// stall, a time limit), a server error that passes (500, 502, 503, 504) or
// throttling (429, and 503 SlowDown). Other refusals would come again.
bool retryable(const Err& err);

// How long to wait before try `retry` (1 for the first retry): growing
// waits of 250 ms, 500 ms, 1 s ..., each between half and one and a half
// times that, so parts that failed together do not come back together.
std::chrono::milliseconds retryWait(int retry);

}  // namespace vantorel
