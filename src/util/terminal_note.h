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
