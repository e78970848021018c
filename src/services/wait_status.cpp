#include "services/wait_status.h"

#include <unistd.h>

namespace {
// Back to the start of the line, then erase to its end.
const char kEraseLine[] = "\r\033[K";
}  // namespace

WaitStatus::WaitStatus(int fd) : fd_(fd), terminal_(::isatty(fd) == 1) {}

WaitStatus::~WaitStatus() {
  clear();
}

void WaitStatus::show(const std::string& text) {
  if (!terminal_)
    return;
  write(kEraseLine + text);
  shown_ = true;
}

void WaitStatus::clear() {
  if (!terminal_ || !shown_)
    return;
  write(kEraseLine);
  shown_ = false;
}

void WaitStatus::write(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0)
      return;  // a note that cannot be shown is not worth failing for
    sent += static_cast<size_t>(n);
  }
}
