// The bound of the part buffers, in process.
#include "storage/part_buffers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace vantorel;

namespace {

// A limit that only a hang reaches.
constexpr auto kHang = std::chrono::seconds(60);

TEST(PartBuffers, ALaterTransferThatAsksForMoreGetsThem) {
  PartBuffers buffers(2);  // the first transfer's bound
  std::atomic<bool> stop{false};
  std::vector<PartBuffer> taken;
  taken.push_back(buffers.take(16, stop));
  taken.push_back(buffers.take(16, stop));
  // A second transfer asks for four, and larger parts: it gets two more
  // now, not once the first gives its own back.
  buffers.allow(4);
  auto more = std::async(std::launch::async, [&] {
    std::vector<PartBuffer> got;
    got.push_back(buffers.take(64, stop));
    got.push_back(buffers.take(64, stop));
    return got;
  });
  ASSERT_EQ(more.wait_for(kHang), std::future_status::ready) << "the larger bound is ignored";
  for (PartBuffer& buffer : more.get()) {
    EXPECT_GE(buffer.size, 64u);
    taken.push_back(std::move(buffer));
  }
  // Asking for fewer does not shrink it; a fifth is had once one is given
  // back.
  buffers.allow(1);
  auto fifth = std::async(std::launch::async, [&] { return buffers.take(8, stop); });
  buffers.give(std::move(taken.back()));
  taken.pop_back();
  ASSERT_EQ(fifth.wait_for(kHang), std::future_status::ready);
  EXPECT_TRUE(fifth.get());
}

TEST(PartBuffers, AStoppedTransferTakesNone) {
  PartBuffers buffers(1);
  std::atomic<bool> stop{false};
  PartBuffer only = buffers.take(1, stop);
  auto waiting = std::async(std::launch::async, [&] { return buffers.take(1, stop); });
  stop = true;
  buffers.wake();
  ASSERT_EQ(waiting.wait_for(kHang), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
}

}  // namespace
