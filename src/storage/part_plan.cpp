/*
 * Splits an object into consecutive ranges that stay within the part limit.
 */
#include "storage/part_plan.h"

#include <algorithm>

namespace vantorel {

int64_t partSizeFor(int64_t size, int64_t wanted) {
  // Both divisions round up: 100,000,000,000 bytes need at least 10,000,000 per part, which
  // becomes 10 MiB (10,485,760).
  int64_t least = (size + kMaxParts - 1) / kMaxParts;
  least = (least + kMiB - 1) / kMiB * kMiB;
  return std::max({wanted, least, int64_t{1}});
}

std::vector<Part> planParts(int64_t size, int64_t partSize) {
  const int64_t step = partSizeFor(size, partSize);
  std::vector<Part> parts;
  int number = 1;
  for (int64_t offset = 0; offset < size; offset += step)
    parts.push_back({number++, offset, std::min(step, size - offset)});
  if (parts.empty())
    parts.push_back({1, 0, 0});
  return parts;
}

}  // namespace vantorel
