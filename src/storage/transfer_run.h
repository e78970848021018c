#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "http/transfer.h"
#include "util/err.h"

namespace vantorel {

// What every thread of one transfer shares: its first failure and the stop
// that the failure sets, the bytes moved so far, and the lock and condition
// under which the threads wait for one another.
class TransferRun {
 public:
  std::mutex mutex;
  // Notified after every change that a thread may wait for; the stop is set
  // under `mutex`, so a wait that tests `stopped()` under it never misses it.
  std::condition_variable changed;
  std::atomic<int64_t> moved{0};  // bytes read or sent, as the progress counts them

  // Whether the transfer has stopped: a thread failed it.
  bool stopped() const { return stop_; }
  // The flag behind `stopped`, for waits of their own (see `PartBuffers`).
  const std::atomic<bool>& stopFlag() const { return stop_; }

  // End the transfer with `err` unless it ended already, and wake every
  // thread that waits on `changed`.
  void fail(const Err& err);
  // The first failure; read it once the threads are gone.
  const Err& failure() const { return failure_; }

  // Run `attempt` until it succeeds, fails for good (not `retryable`), or
  // has been tried `kPartRetries` times more, waiting `retryWait` between
  // tries; the last error names how often it was tried. A stopped transfer
  // gives no error of its own: the one that stopped it is reported.
  Err retried(const std::function<Err()>& attempt);

  // Run the transfers of `group` until `finished` says so or the transfer
  // stops.
  void runUntil(TransferGroup& group, const std::function<bool()>& finished);

 private:
  // Wait `wait`, or less when the transfer stops meanwhile; false then.
  bool pause(std::chrono::milliseconds wait);

  std::atomic<bool> stop_{false};
  Err failure_;  // mutex
};

}  // namespace vantorel
