/*
 * Spreads indexed work over threads that live for one call and draw indexes from a shared counter,
 * and reads a parallelism setting from the environment.
 */
#include "util/concurrency.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "util/env.h"

namespace vantorel {

void forEachConcurrently(size_t count, size_t limit, const std::function<void(size_t)>& work) {
  const size_t workers = std::min(count, std::max<size_t>(limit, 1));
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i)
      work(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (size_t w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      // Each index is handed out once; with count 3 and two workers the counter ends at 5.
      for (size_t i = next++; i < count; i = next++)
        work(i);
    });
  for (std::thread& t : threads)
    t.join();
}

size_t panelParallel() {
  return static_cast<size_t>(envNumber("VANTOREL_PANEL_PARALLEL", 8, 1, 1024));
}

}  // namespace vantorel
