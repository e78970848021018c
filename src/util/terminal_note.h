#pragma once

#include <string>

namespace vantorel {

// A one-line note on a terminal that says what the program is waiting for.
// It writes only when `fd` is a terminal, so piped or redirected output
// never sees it; the line is cleared when the note goes away. Notes shown
// at once from several threads (panels waited on together) share the one
// line: their texts stand side by side, separated by "; ".
class TerminalNote {
 public:
  explicit TerminalNote(int fd);
  ~TerminalNote();
  TerminalNote(const TerminalNote&) = delete;
  TerminalNote& operator=(const TerminalNote&) = delete;

  // Replace this note's text with `text`.
  void show(const std::string& text);
  // Take this note off the line (also done on destruction).
  void clear();

 private:
  int fd_;
  bool terminal_;
};

}  // namespace vantorel

namespace vantorel {

// Write `line` (which ends in a newline) to `fd` in one piece, never inside
// another thread's line: notes on the terminal line are taken off first and
// drawn again below it.
void writeLine(int fd, const std::string& line);

}  // namespace vantorel
