#pragma once

#include <cstdint>
#include <vector>

namespace vantorel {

// How a transfer moves an object: in parts of `partSize` bytes, `parallel`
// of them at once. Memory held is about `parallel` times `partSize`.
struct TransferSettings {
  int parallel = 4;
  int64_t partSize = 8LL << 20;
};

constexpr int64_t kMiB = 1LL << 20;

// The most parts one multipart upload may have.
constexpr int64_t kMaxParts = 10000;

// The bounds of `TransferSettings` as options and variables give them: the
// part size in MiB (up to the largest part S3 takes) and the parts moved at
// once.
constexpr int64_t kLeastPartMiB = 1;
constexpr int64_t kMostPartMiB = 5120;
constexpr int64_t kLeastTransferParallel = 1;
constexpr int64_t kMostTransferParallel = 64;

// One range of the object: bytes [offset, offset + length).
struct Part {
  int number = 1;  // from 1, as multipart uploads count them
  int64_t offset = 0;
  int64_t length = 0;
};

// The part size for an object of `size` bytes: `wanted`, or larger, in
// whole MiB, when the object would need more than `kMaxParts` parts.
int64_t partSizeFor(int64_t size, int64_t wanted);

// The parts of an object of `size` bytes in parts of at most `partSize`
// (see `partSizeFor`), in order; the last one may be short. An empty object
// is one part of length 0.
std::vector<Part> planParts(int64_t size, int64_t partSize);

}  // namespace vantorel
