#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "util/terminal_note.h"

namespace vantorel {

// The line on the terminal (standard error) that shows how far the transfer
// of `name` is: bytes done of the whole, rate and time left. It shows only
// on a terminal, and never in JSON mode; transfers of several panels share
// the line.
class TransferProgress {
 public:
  TransferProgress(std::string name, bool shown);

  // What a transfer calls with its progress.
  void update(int64_t done, int64_t total);

 private:
  std::string name_;
  bool shown_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  TerminalNote note_;
};

// "0 B", "512 B", "1.5 KiB", "12.0 MiB", "1.0 GiB".
std::string byteSize(int64_t bytes);

// What `TransferProgress` shows for `name` with `done` of `total` bytes
// after `seconds`: "NAME 12.0 MiB of 1.0 GiB, 45.3 MiB/s, 0:22 left".
std::string progressText(const std::string& name, int64_t done, int64_t total, double seconds);

}  // namespace vantorel
