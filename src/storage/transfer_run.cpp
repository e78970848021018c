/*
 * Lets the threads of one transfer stop together: fail keeps the first error and raises the stop,
 * which cuts pause short and ends the loops of retried and runUntil.
 */
#include "storage/transfer_run.h"

#include "storage/part_retry.h"

namespace vantorel {

void TransferRun::fail(const Err& err) {
  {
    std::lock_guard<std::mutex> hold(mutex);
    if (!failure_)
      failure_ = err;
    stop_ = true;
  }
  changed.notify_all();
}

bool TransferRun::pause(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex);
  // wait_for returns the predicate's value, so true there means stopped, and a spurious wake just
  // waits on.
  return !changed.wait_for(lock, wait, [&] { return stopped(); });
}

Err TransferRun::retried(const std::function<Err()>& attempt) {
  Err last;
  for (int tries = 1;; ++tries) {
    last = attempt();
    if (!last || stopped())
      return stopped() ? Err() : last;
    if (!retryable(last))
      return last;
    // `tries` counts attempts already made: were kPartRetries 3, the fourth failure would be
    // returned.
    if (tries > kPartRetries)
      return last.withText(last.text() + " (tried " + std::to_string(tries) + " times)");
    if (!pause(retryWait(tries)))
      return Err();
  }
}

void TransferRun::runUntil(TransferGroup& group, const std::function<bool()>& finished) {
  for (;;) {
    group.step();
    if (finished() || stopped())
      return;
    group.wait();
  }
}

}  // namespace vantorel
