/*
 * Asks a yes/no question on standard error and reads the answer from standard input, where an
 * empty line or the end of input counts as No.
 */
#include "util/question.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "util/text.h"

namespace vantorel {

bool canAsk() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

Answer askYesNo(const std::string& question) {
  if (!canAsk())
    return Answer::NoTerminal;
  static std::mutex oneAtATime;
  std::lock_guard<std::mutex> hold(oneAtATime);
  // Output still held in the stdout buffer has to appear before the question.
  std::fflush(stdout);
  std::fputs(question.c_str(), stderr);
  std::fflush(stderr);
  std::string answer;
  for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin))
    answer += static_cast<char>(c);
  answer = lower(trim(answer));
  return answer == "y" || answer == "yes" ? Answer::Yes : Answer::No;
}

}  // namespace vantorel
