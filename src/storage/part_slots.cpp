/*
 * Counts free slots under a mutex: `take` blocks until one is free, and `give` returns one and
 * wakes a single waiter.
 */
#include "storage/part_slots.h"

#include <algorithm>

namespace vantorel {

PartSlots& PartSlots::shared(int count) {
  static PartSlots slots(std::max(count, 1));
  return slots;
}

void PartSlots::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [this] { return free_ > 0; });
  --free_;
}

void PartSlots::give() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++free_;
  }
  freed_.notify_one();
}

}  // namespace vantorel
