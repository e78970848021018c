// Environment files: the lines of an --env-file, then merged into an empty
// environment as compose deployment merges them.

#include "util/text.h"
#include "fuzz_input.h"
#include "panel/env_text.h"

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines = envFileLines(fuzz::text(data, size));
  for (const std::string& line : lines) {
    fuzz::check(line.find('\n') == std::string::npos, "an env-file line holds no line feed");
    fuzz::check(trim(line).rfind('#', 0) != 0, "comments are left out");
  }
  const std::string merged = mergeEnv("", lines, {});
  for (const std::string& line : lines)
    if (line.find('=') != std::string::npos)
      fuzz::check(merged.find(line.substr(0, line.find('=') + 1)) != std::string::npos,
                  "every variable of the file is in the merged text");
  return 0;
}
