#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace fake {

// Something that happens once, told from one thread (a fake's handler, a
// stream's script) to another that waits for it: a test acts when the
// program has come to a point, not after a guessed time.
class Event {
 public:
  // Say that it happened; every wait ends.
  void notify() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      happened_ = true;
    }
    changed_.notify_all();
  }

  // Wait until it has happened: false when it has not after a minute, which
  // only a hang reaches.
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [this] { return happened_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool happened_ = false;
};

}  // namespace fake
