#include "panel/log_stream.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace {

std::vector<std::string> split(const std::vector<std::string>& chunks, bool finish) {
  std::vector<std::string> lines;
  LineSplitter splitter([&](const std::string& line) { lines.push_back(line); });
  for (const auto& chunk : chunks)
    splitter.feed(chunk);
  if (finish)
    splitter.finish();
  return lines;
}

TEST(LineSplitter, LinesAcrossChunks) {
  struct Case {
    std::vector<std::string> chunks;
    bool finish;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {{"a\nb\n"}, false, {"a", "b"}},
      {{"a", "b\nc"}, false, {"ab"}},
      {{"a", "b\nc"}, true, {"ab", "c"}},
      {{"a\r\n", "\r\n"}, false, {"a", ""}},
      {{"x\r"}, true, {"x"}},
      {{""}, true, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(split(c.chunks, c.finish), c.lines);
}

// A peer that sends text without a line end for ever must not fill the
// memory: what is held never reaches twice the longest line.
TEST(LineSplitter, EndlessLineComesInPieces) {
  std::vector<size_t> lengths;
  LineSplitter splitter([&](const std::string& line) { lengths.push_back(line.size()); });
  const std::string chunk(300 * 1024, 'x');
  for (int i = 0; i < 10; ++i)
    splitter.feed(chunk);
  splitter.feed("end\n");
  ASSERT_EQ(lengths.size(), 3u);
  EXPECT_EQ(lengths[0], kLongestLogLine);
  EXPECT_EQ(lengths[1], kLongestLogLine);
  EXPECT_EQ(lengths[2], 10 * chunk.size() - 2 * kLongestLogLine + 3);
}

}  // namespace
