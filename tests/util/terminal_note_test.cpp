/*
 * Runs `TerminalNote` on a pseudo-terminal and compares the exact bytes that reach the master
 * side. Notes on the same terminal share one line, which is erased and redrawn whenever one of
 * them changes or ends, and a pipe receives nothing.
 */
#include "util/terminal_note.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <optional>
#include <thread>

using namespace vantorel;

namespace {

// Everything written to the terminal so far, read from its master side.
std::string drain(int master) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<size_t>(n));
  return out;
}

}  // namespace

TEST(TerminalNote, NotesOfSeveralWaitsShareOneLine) {
  int master = -1, terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(terminal, &raw);
  // Raw mode passes output through unprocessed, so the bytes can be compared as written. The
  // non-blocking master lets `drain` stop once nothing is left instead of waiting for more.
  cfmakeraw(&raw);
  tcsetattr(terminal, TCSANOW, &raw);
  fcntl(master, F_SETFL, O_NONBLOCK);
  const std::string erase = "\r\033[K";
  {
    TerminalNote prod(terminal);
    // The optional lets this note end before the one declared ahead of it.
    std::optional<TerminalNote> staging(std::in_place, terminal);
    prod.show("prod running 0:42");
    staging->show("staging done 0:31");
    std::thread([&] { prod.show("prod running 0:43"); }).join();
    EXPECT_EQ(drain(master), erase + "prod running 0:42" + erase + "prod running 0:42; staging done 0:31" + erase +
                                 "prod running 0:43; staging done 0:31");
    staging.reset();
    EXPECT_EQ(drain(master), erase + "prod running 0:43");
  }
  EXPECT_EQ(drain(master), erase);

  // Not a terminal: nothing is written.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  {
    TerminalNote note(pipeFds[1]);
    note.show("waiting");
  }
  EXPECT_EQ(drain(pipeFds[0]), "");
  for (int fd : {master, terminal, pipeFds[0], pipeFds[1]})
    close(fd);
}
