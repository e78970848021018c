#pragma once

#include <string>

namespace vantorel {

// A one-line note on a terminal that says what the program is waiting for.
// It writes only when `fd` is a terminal, so piped or redirected output
// never sees it; the line is cleared when the note goes away.
class TerminalNote {
 public:
  explicit TerminalNote(int fd);
  ~TerminalNote();
  TerminalNote(const TerminalNote&) = delete;
  TerminalNote& operator=(const TerminalNote&) = delete;

  // Replace the line with `text`.
  void show(const std::string& text);
  // Erase the line (also done on destruction).
  void clear();

 private:
  void write(const std::string& bytes);

  int fd_;
  bool terminal_;
  bool shown_ = false;
};

}  // namespace vantorel
