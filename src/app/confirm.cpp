/*
 * Asks before a change that reaches several panels, ruling out the cases that need no question
 * before it loads the registry.
 */
#include "app/confirm.h"

#include "app/command_table.h"
#include "panel/registry.h"
#include "util/err.h"
#include "util/question.h"
#include "util/text.h"

namespace vantorel {

void confirmPanels(const Command& command, const CommandLine& line) {
  const std::string name = line.arg(nameWordOf(command, line));
  if ((!name.empty() && name != "all") || line.options.has("yes") || line.options.has("dry-run") || !canAsk())
    return;
  const std::string change = changeWording(command, line);
  if (change.empty())
    return;
  auto [panels, err] = load();
  // With no panels there is no question either; pick() in the fan-out then stops with its own
  // message.
  if (err || panels.size() < 2)
    return;  // the fan-out reports a broken registry; one panel is no surprise
  std::string names;
  for (const Panel& p : panels)
    names += (names.empty() ? "" : ", ") + visible(p.Name);
  const std::string question =
      visible(change) + " on " + std::to_string(panels.size()) + " panels: " + names + "? [y/N] ";
  // Only Answer::No stops here; otherwise the function returns and the caller runs the line.
  if (askYesNo(question) == Answer::No)
    die("not confirmed; nothing was changed");
}

}  // namespace vantorel
