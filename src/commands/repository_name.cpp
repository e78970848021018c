/*
 * Derives a service name from a repository URL by trimming text.
 */
#include "commands/repository_name.h"

namespace vantorel {

std::string nameFromRepo(std::string repo) {
  while (!repo.empty() && repo.back() == '/')
    repo.pop_back();
  // Without a slash, npos + 1 wraps to 0 and the whole text is kept.
  std::string last = repo.substr(repo.rfind('/') + 1);
  if (last.size() >= 4 && last.compare(last.size() - 4, 4, ".git") == 0)
    last.resize(last.size() - 4);
  return last;
}

}  // namespace vantorel
