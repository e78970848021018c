#include "util/terminal_note.h"

#include <unistd.h>

#include <mutex>
#include <utility>
#include <vector>

namespace vantorel {

namespace {

// Back to the start of the line, then erase to its end.
const char kEraseLine[] = "\r\033[K";

void writeAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0)
      return;  // a note that cannot be shown is not worth failing for
    sent += static_cast<size_t>(n);
  }
}

// The notes on the line, in the order they were first shown.
struct Line {
  std::mutex mutex;
  std::vector<std::pair<const TerminalNote*, std::string>> notes;
};

Line& line() {
  static Line shared;
  return shared;
}

// Draw the line anew from `notes`; an empty list erases it.
void draw(int fd, const std::vector<std::pair<const TerminalNote*, std::string>>& notes) {
  std::string text;
  for (const auto& note : notes)
    text += (text.empty() ? "" : "; ") + note.second;
  writeAll(fd, kEraseLine + text);
}

}  // namespace

TerminalNote::TerminalNote(int fd) : fd_(fd), terminal_(::isatty(fd) == 1) {}

TerminalNote::~TerminalNote() {
  clear();
}

void TerminalNote::show(const std::string& text) {
  if (!terminal_)
    return;
  Line& shared = line();
  std::lock_guard<std::mutex> lock(shared.mutex);
  bool found = false;
  for (auto& note : shared.notes)
    if (note.first == this) {
      note.second = text;
      found = true;
    }
  if (!found)
    shared.notes.emplace_back(this, text);
  draw(fd_, shared.notes);
}

void TerminalNote::clear() {
  if (!terminal_)
    return;
  Line& shared = line();
  std::lock_guard<std::mutex> lock(shared.mutex);
  const size_t before = shared.notes.size();
  std::erase_if(shared.notes, [this](const auto& note) { return note.first == this; });
  if (shared.notes.size() != before)
    draw(fd_, shared.notes);
}

void writeLine(int fd, const std::string& text) {
  Line& shared = line();
  std::lock_guard<std::mutex> lock(shared.mutex);
  // Notes are drawn only on terminals, so a line with notes is one.
  const bool noted = !shared.notes.empty() && ::isatty(fd) == 1;
  writeAll(fd, noted ? kEraseLine + text : text);
  if (noted)
    draw(fd, shared.notes);
}

}  // namespace vantorel
