/*
 * Lends part memory under a bound: `take` lowers `free_` and `give` raises it, while `spare_`
 * keeps returned memory for reuse. A `take` ended by the stop flag leaves `free_` as it was, so
 * its empty buffer must not go to `give`, which raises the count for empty buffers too.
 */
#include "storage/part_buffers.h"

#include <algorithm>

namespace vantorel {

PartBuffers& PartBuffers::shared(int count) {
  static PartBuffers buffers(count);
  buffers.allow(count);
  return buffers;
}

PartBuffers::PartBuffers(int count) {
  allow(std::max(count, 1));
}

void PartBuffers::allow(int count) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (count <= allowed_)
      return;
    // Only the growth is added, so buffers still lent stay counted: from 4 to 6 with 3 lent,
    // `free_` goes from 1 to 3.
    free_ += count - allowed_;
    allowed_ = count;
  }
  freed_.notify_all();
}

PartBuffer PartBuffers::take(size_t size, const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [&] { return free_ > 0 || stop; });
  if (stop)
    return PartBuffer();
  --free_;
  PartBuffer buffer;
  if (!spare_.empty()) {
    buffer = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  if (!buffer.bytes || buffer.size < size) {
    buffer.bytes.reset(new char[std::max<size_t>(size, 1)]);
    buffer.size = size;
  }
  return buffer;
}

void PartBuffers::give(PartBuffer buffer) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++free_;
    if (buffer)
      spare_.push_back(std::move(buffer));
  }
  freed_.notify_one();
}

void PartBuffers::wake() {
  // Under the lock, so that no `take` between its test and its wait misses it.
  std::lock_guard<std::mutex> hold(mutex_);
  freed_.notify_all();
}

}  // namespace vantorel
