/*
 * Shows or replaces the environment text of one service. `cmdEnv` resolves the reference, fetches
 * the service's record, and either prints its `env` lines or builds a new text, from a file or by
 * merging words into the current one. The new text goes to `saveEnv` whole.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/output.h"
#include "core/readers.h"
#include "main/commands.h"
#include "services/catalogue.h"
#include "services/env.h"

namespace {

const char kUsage[] = "env PANEL REF [set K=V.. | unset K.. | --file F]";

// The whole content of the file at `path`; the error names the step that
// failed and the system's reason ("open F: No such file or directory").
std::pair<std::string, Err> readWhole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return {"", Err("open " + path + ": " + std::strerror(errno))};
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal that interrupts the read before data came is no failure, so the read is tried
    // again.
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      // The message is built before `close`, which may change errno.
      Err err("read " + path + ": " + std::strerror(errno));
      ::close(fd);
      return {"", err};
    }
    if (n == 0)
      break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return {content, Err()};
}

// Print every non-empty line of `text` under its own LINE heading.
void showLines(const std::string& text) {
  size_t start = 0;
  // For "A=1\n" the second pass starts at the text's end, finds an empty line and prints nothing;
  // `start` then passes the size and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty())
      table({{"LINE"}, {line}});
    start = end + 1;
  }
}

}  // namespace

Err cmdEnv(const Panel& panel, const std::string& ref, const F& f, const Words& words) {
  auto [service, err] = resolve(panel, ref, f.s("env"));
  if (err)
    return err;
  auto [record, oneErr] = one(panel, service);
  if (oneErr)
    return oneErr;
  std::string current = str(member(record, "env"));

  if (words.empty() && !f.has("file")) {
    showLines(current);
    return Err();
  }

  std::string text;
  std::string file = f.s("file");
  // A file wins over words, and its content replaces the current text instead of being merged into
  // it. An empty `--file` value counts as no file here, so without `set` or `unset` it ends in the
  // usage error.
  if (!file.empty()) {
    auto [content, readErr] = readWhole(file);
    if (readErr)
      return readErr;
    // Only newlines at the very end go: "A=1\n\n" becomes "A=1".
    while (!content.empty() && content.back() == '\n')
      content.pop_back();
    text = content;
  } else if (!words.empty() && (words[0] == "set" || words[0] == "unset")) {
    Words rest(words.begin() + 1, words.end());
    text = words[0] == "set" ? mergeEnv(current, rest, {}) : mergeEnv(current, {}, rest);
  } else {
    return Err(kUsage);
  }

  if (Err e = saveEnv(panel, record, text, service))
    return e;
  done("env saved for " + service.Project + "/" + service.Name + " (redeploy to apply)");
  return Err();
}
