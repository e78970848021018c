#include "util/terminal_note.h"

#include <unistd.h>

namespace vantorel {

namespace {
// Back to the start of the line, then erase to its end.
const char kEraseLine[] = "\r\033[K";
}  // namespace

TerminalNote::TerminalNote(int fd) : fd_(fd), terminal_(::isatty(fd) == 1) {}

TerminalNote::~TerminalNote() {
  clear();
}

void TerminalNote::show(const std::string& text) {
  if (!terminal_)
    return;
  write(kEraseLine + text);
  shown_ = true;
}

void TerminalNote::clear() {
  if (!terminal_ || !shown_)
    return;
  write(kEraseLine);
  shown_ = false;
}

void TerminalNote::write(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0)
      return;  // a note that cannot be shown is not worth failing for
    sent += static_cast<size_t>(n);
  }
}

}  // namespace vantorel
