#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vantorel {

// The parsed options: option name to the values given for it, in
// command-line order.
class Options {
 public:
  void add(const std::string& name, const std::string& value) { values_[name].push_back(value); }

  // The last value of `name`, or the empty text when it is absent.
  std::string text(const std::string& name) const;
  // `text` of `name` when that is not empty, otherwise `fallback`.
  std::string textOr(const std::string& name, const std::string& fallback) const;
  // True when `name` was given at least once, whatever its value.
  bool has(const std::string& name) const;
  // Every value of `name` in command-line order.
  std::vector<std::string> all(const std::string& name) const;
  // `text` of `name` read as a signed decimal integer (optional sign, digits
  // only, 64-bit range); `fallback` when absent, empty or not such a number.
  int64_t number(const std::string& name, int64_t fallback) const;
  // The names of the options given, in order of name.
  std::vector<std::string> names() const;

 private:
  std::map<std::string, std::vector<std::string>> values_;
};

// Positional words and options of one command line.
struct CommandLine {
  std::vector<std::string> words;
  Options options;

  // Word `k`, counted from 1; the empty text when fewer words were given.
  std::string arg(size_t k) const { return k >= 1 && k <= words.size() ? words[k - 1] : std::string(); }
};

}  // namespace vantorel
