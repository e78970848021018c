// Environment merging: a service's environment text with variables set and
// removed. The input is NUL-separated texts: the current environment, then
// items, each a K=V to set or, after a leading "-", a key to remove.

#include "fuzz_input.h"
#include "panel/env_text.h"

using namespace vantorel;

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      return lines;
    start = end + 1;
  }
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line)
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> texts = fuzz::parts(data, size);
  const std::string& current = texts[0];
  std::vector<std::string> set, unset;
  for (size_t i = 1; i < texts.size(); ++i) {
    if (!texts[i].empty() && texts[i][0] == '-')
      unset.push_back(texts[i].substr(1));
    else
      set.push_back(texts[i]);
  }

  (void)mergeEnv(current, set, unset);

  // Merging nothing only drops the trailing line feeds.
  std::string stripped = current;
  while (!stripped.empty() && stripped.back() == '\n')
    stripped.pop_back();
  fuzz::check(mergeEnv(current, {}, {}) == stripped, "merging nothing only drops trailing line feeds");

  // Without removals, the last item of each key stands on a line of its own.
  const std::vector<std::string> lines = linesOf(mergeEnv(current, set, {}));
  for (size_t i = 0; i < set.size(); ++i) {
    const size_t eq = set[i].find('=');
    if (eq == std::string::npos || set[i].find('\n') != std::string::npos)
      continue;
    bool last = true;
    for (size_t j = i + 1; j < set.size() && last; ++j)
      last = set[j].compare(0, eq + 1, set[i], 0, eq + 1) != 0;
    if (last)
      fuzz::check(hasLine(lines, set[i]), "a set variable is a line of the result");
  }
  return 0;
}
