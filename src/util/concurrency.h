#pragma once

#include <cstddef>
#include <functional>

namespace vantorel {

// Run `work(i)` for every i from 0 to `count` - 1, at most `limit` at once
// (1 runs them in order on the calling thread). Returns when all are done.
// `work` must write only to what belongs to its `i`, and must not throw.
void forEachConcurrently(size_t count, size_t limit, const std::function<void(size_t)>& work);

// How many requests one panel serves at once: VANTOREL_PANEL_PARALLEL when
// it is a whole number of at least 1, else 8.
size_t panelParallel();

}  // namespace vantorel
