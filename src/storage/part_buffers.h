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

// The part buffers of every transfer of the process, whatever the number of
// panels served side by side: at most `count` of them exist at once, and a
// buffer given back serves the next part instead of being freed.
class PartBuffers {
 public:
  // The one set of the process, of `count` buffers (the first call sets it).
  static PartBuffers& shared(int count);

  // A buffer of at least `size` bytes, waiting for one to be free; none
  // once `stop` is set (see `wake`).
  PartBuffer take(size_t size, const std::atomic<bool>& stop);
  void give(PartBuffer buffer);
  // Have every `take` look at its stop flag again.
  void wake();

 private:
  explicit PartBuffers(int count) : free_(count) {}

  std::mutex mutex_;
  std::condition_variable freed_;
  int free_;                        // buffers that may still be taken
  std::vector<PartBuffer> spare_;  // given back, kept for the next parts
};

}  // namespace vantorel
