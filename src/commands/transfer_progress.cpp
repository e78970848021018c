/*
 * Turns byte counts and elapsed time into a one-line progress text and shows it on standard error.
 * The clock starts when the object is constructed, so the rate is the average over the whole
 * transfer, not the current speed.
 */
#include "commands/transfer_progress.h"

#include <unistd.h>

#include <cstdio>

#include "util/text.h"

namespace vantorel {

std::string byteSize(int64_t bytes) {
  if (bytes < 1024)
    return std::to_string(bytes) + " B";
  const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // The bound on the unit keeps the index inside the array: 2048 TiB stays "2048.0 TiB".
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  return fixed(value, 1) + " " + units[unit];
}

std::string progressText(const std::string& name, int64_t done, int64_t total, double seconds) {
  std::string text = name + " " + byteSize(done) + " of " + byteSize(total);
  // Without elapsed time or finished bytes there is no usable rate, and the time left would divide
  // by zero.
  if (seconds <= 0 || done <= 0)
    return text;
  const double rate = static_cast<double>(done) / seconds;
  text += ", " + byteSize(static_cast<int64_t>(rate)) + "/s";
  // Adding 0.5 before the cast rounds to the nearest second: 81.6 becomes 82, shown as 1:22.
  const auto left = static_cast<int64_t>(static_cast<double>(total - done) / rate + 0.5);
  char clock[32];
  std::snprintf(clock, sizeof clock, "%lld:%02lld", static_cast<long long>(left / 60),
                static_cast<long long>(left % 60));
  return text + ", " + clock + " left";
}

TransferProgress::TransferProgress(std::string name, bool shown)
    : name_(std::move(name)), shown_(shown), note_(STDERR_FILENO) {}

void TransferProgress::update(int64_t done, int64_t total) {
  if (!shown_)
    return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  note_.show(progressText(name_, done, total, seconds));
}

}  // namespace vantorel
