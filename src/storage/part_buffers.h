#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace vantorel {

// The memory of one part of a transfer.
struct PartBuffer {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  explicit operator bool() const { return bytes != nullptr; }
};

// Part buffers, bounded: at most as many exist at once as the largest
// count asked for so far, and a buffer given back serves the next part
// instead of being freed.
class PartBuffers {
 public:
  // The one set of the process, for every transfer whatever the number of
  // panels served side by side; it allows at least `count` buffers from now
  // on (see `allow`).
  static PartBuffers& shared(int count);

  // A set of at most `count` buffers at once (at least one).
  explicit PartBuffers(int count);

  // Allow `count` buffers at once when that is more than allowed so far:
  // a transfer that asks for more parts at once than an earlier one gets
  // them. The bound never shrinks.
  void allow(int count);

  // A buffer of at least `size` bytes, waiting for one to be free; none
  // once `stop` is set (see `wake`).
  PartBuffer take(size_t size, const std::atomic<bool>& stop);
  void give(PartBuffer buffer);
  // Have every `take` look at its stop flag again.
  void wake();

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  int allowed_ = 0;                 // the bound
  int free_ = 0;                    // buffers that may still be taken
  std::vector<PartBuffer> spare_;  // given back, kept for the next parts
};

}  // namespace vantorel
