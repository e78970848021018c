/*
 * Reads one line from standard input byte by byte; for a prompt, terminal echo is switched off
 * around that read and the saved settings are put back afterwards.
 */
#include "util/secret_input.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace vantorel {

Result<std::string> readSecretLine() {
  std::string line;
  bool any = false;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);  // unbuffered: nothing after the line is taken
    if (n <= 0 || c == '\n')
      break;
    any = true;
    line += c;
  }
  if (!any)
    return {"", Err("nothing on standard input")};
  while (!line.empty() && line.back() == '\r')
    line.pop_back();
  return {line, Err()};
}

Result<std::string> promptSecret(const std::string& prompt) {
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  termios saved{};
  // tcgetattr fails when standard input is not a terminal, such as a pipe, and there is then no
  // echo to change.
  const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the line end while ECHO is off.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  Result<std::string> answer = readSecretLine();
  if (terminal)
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  else
    std::fputs("\n", stderr);
  return answer;
}

}  // namespace vantorel
