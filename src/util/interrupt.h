#pragma once

#include <atomic>
#include <chrono>

namespace vantorel {

// Ctrl-C (SIGINT) and SIGTERM for the steps that must clean up, or say what
// goes on without them, when the user stops them. While at least one scope
// lives (on any thread), either signal sets the process's interrupt flag
// instead of ending the process; the last scope to go puts back the
// handlers that were there before the first. The flag is never cleared: an
// interrupted process is on its way out, and every later step sees it.
// Every request (libcurl's) ends soon after the flag is set: the entry hands
// it to `abortRequestsWhen` (http/curl_handle).
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// Whether SIGINT or SIGTERM came while an `InterruptScope` lived. A step
// that sees it ends with an error of kind `Failure::Interrupted` whose text
// says "interrupted" (`Err::interrupted`).
bool interrupted();

// The flag behind `interrupted`, for waits that watch a flag of their own
// (`abortRequestsWhen`, a stream's stop); it lives as long as the process.
const std::atomic<bool>& interruptFlag();

// Sleep for `wait`, or less when an interrupt comes meanwhile: false then.
bool sleepUnlessInterrupted(std::chrono::milliseconds wait);

// The exit status of a run that an interrupt ended: 128 + SIGINT, what a
// shell shows for a process that Ctrl-C ended.
constexpr int kInterruptedStatus = 130;

}  // namespace vantorel
