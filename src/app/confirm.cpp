#include "app/confirm.h"

#include <unistd.h>

#include <cstdio>

#include "app/command_table.h"
#include "panel/registry.h"
#include "util/err.h"
#include "util/text.h"

namespace vantorel {

namespace {

// One line from standard input without its line end; "" at its end.
std::string readAnswer() {
  std::string answer;
  for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin))
    answer += static_cast<char>(c);
  return trim(answer);
}

}  // namespace

void confirmPanels(const Command& command, const CommandLine& line) {
  const std::string name = line.arg(nameWordOf(command, line));
  static bool confirmed = false;  // asked once, also under --watch
  if (confirmed || (!name.empty() && name != "all") || line.options.has("yes") || line.options.has("dry-run"))
    return;
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1)
    return;
  const std::string change = changeWording(command, line);
  if (change.empty())
    return;
  auto [panels, err] = load();
  if (err || panels.size() < 2)
    return;  // the fan-out reports a broken registry; one panel is no surprise
  std::string names;
  for (const Panel& p : panels)
    names += (names.empty() ? "" : ", ") + visible(p.Name);
  std::fflush(stdout);
  std::fputs((visible(change) + " on " + std::to_string(panels.size()) + " panels: " + names + "? [y/N] ").c_str(),
             stderr);
  std::fflush(stderr);
  const std::string answer = lower(readAnswer());
  if (answer != "y" && answer != "yes")
    die("not confirmed; nothing was changed");
  confirmed = true;
}

}  // namespace vantorel
