// copy SRC:PROJ DST[:PROJ2]: a project of one panel applied to others.
#include "commands/commands.h"

namespace vantorel {

namespace {

// A side of copy: "NAME:PROJ", or NAME alone when `project` may be taken
// from the other side.
std::pair<std::string, std::string> copySide(const std::string& word, const std::string& project) {
  const size_t colon = word.find(':');
  if (colon == std::string::npos)
    return {word, project};
  return {word.substr(0, colon), word.substr(colon + 1)};
}

}  // namespace

void runCopy(const OnceRun& run) {
  const auto [from, project] = copySide(run.line.arg(2), "");
  if (project.empty())
    die("copy needs the source as NAME:PROJ");
  const auto [to, targetProject] = copySide(run.line.arg(3), project);
  if (to.empty() || targetProject.empty())
    die("copy needs the target as NAME or NAME:PROJ");
  needOnePanelName(from, "copy");
  auto [document, err] = copiedDocument(run.pick(from).front(), project, run.line.options);
  if (err)
    die(err.text());
  applyToEach(run, to, document, targetProject);
}

}  // namespace vantorel
