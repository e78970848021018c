#include "util/terminal_note.h"

#include <unistd.h>

#include <functional>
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
using Notes = std::vector<std::pair<const TerminalNote*, std::string>>;
struct Line {
  std::mutex mutex;
  Notes notes;
};

Line& line() {
  static Line shared;
  return shared;
}

// Draw the line anew from `notes`; an empty list erases it.
void draw(int fd, const Notes& notes) {
  std::string text;
  for (const auto& note : notes)
    text += (text.empty() ? "" : "; ") + note.second;
  writeAll(fd, kEraseLine + text);
}

// Apply `change` to the shared notes under their lock, and draw the line
// again when it says it changed them. Nothing on a non-terminal.
void changeLine(int fd, bool terminal, const std::function<bool(Notes&)>& change) {
  if (!terminal)
    return;
  Line& shared = line();
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (change(shared.notes))
    draw(fd, shared.notes);
}

}  // namespace

TerminalNote::TerminalNote(int fd) : fd_(fd), terminal_(::isatty(fd) == 1) {}

TerminalNote::~TerminalNote() {
  clear();
}

void TerminalNote::show(const std::string& text) {
  changeLine(fd_, terminal_, [&](Notes& notes) {
    for (auto& note : notes)
      if (note.first == this) {
        note.second = text;
        return true;
      }
    notes.emplace_back(this, text);
    return true;
  });
}

void TerminalNote::clear() {
  changeLine(fd_, terminal_,
             [this](Notes& notes) { return std::erase_if(notes, [this](const auto& n) { return n.first == this; }) > 0; });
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
