// Option parsing: a command line (the input's NUL-separated texts, as the
// program receives its arguments) split into words and options, then read
// the ways the commands read them.

#include <cerrno>
#include <cstdlib>

#include "app/options.h"
#include "util/text.h"
#include "fuzz_input.h"

using namespace vantorel;

namespace {

bool contains(const std::vector<std::string>& values, const std::string& value) {
  for (const std::string& v : values)
    if (v == value)
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args = fuzz::parts(data, size);
  const CommandLine line = parse(args);

  fuzz::check(line.words.size() <= args.size(), "no more words than arguments");
  for (size_t k = 0; k <= line.words.size() + 1; ++k)
    (void)line.arg(k);

  for (const std::string& arg : args) {
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0)
      continue;
    const std::string rest = arg.substr(2);
    const size_t eq = rest.find('=');
    const std::string name = rest.substr(0, eq);
    fuzz::check(line.options.has(name), "every --NAME argument gives option NAME");
    if (eq != std::string::npos)
      fuzz::check(contains(line.options.all(name), rest.substr(eq + 1)), "--NAME=VALUE gives NAME the value VALUE");
    else if (isBoolFlag(name))
      fuzz::check(contains(line.options.all(name), "true"), "a boolean option is true");
    (void)line.options.text(name);
    (void)line.options.textOr(name, "fallback");
    (void)line.options.number(name, -1);
  }

  // Every argument read as the integer options read their values.
  for (const std::string& arg : args) {
    int64_t value = 0;
    if (!parseInt64(arg, value))
      continue;
    errno = 0;
    char* end = nullptr;
    const long long expected = std::strtoll(arg.c_str(), &end, 10);
    fuzz::check(errno == 0 && *end == '\0' && expected == value, "parseInt64 reads what strtoll reads");
  }
  return 0;
}
