#pragma once

#include <string>

// A one-line note on a terminal that says what the program is waiting for.
// It writes only when `fd` is a terminal, so piped or redirected output
// never sees it; the line is cleared when the note goes away.
class WaitStatus {
 public:
  explicit WaitStatus(int fd);
  ~WaitStatus();
  WaitStatus(const WaitStatus&) = delete;
  WaitStatus& operator=(const WaitStatus&) = delete;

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
