/*
 * Splits a command line into plain words and named options, and answers lookups on those options.
 * A name holds a list of values, of which `s` gives the last; `or_` and `n` build on `s`. Through
 * these three an absent option looks the same as one given an empty value, and only `has` and
 * `all` tell them apart.
 */
#include "core/options.h"

#include <charconv>
#include <set>

std::string F::s(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end() || it->second.empty())
    return "";
  return it->second.back();
}

std::string F::or_(const std::string& name, const std::string& fallback) const {
  std::string value = s(name);
  return value.empty() ? fallback : value;
}

bool F::has(const std::string& name) const {
  return values_.count(name) > 0;
}

std::vector<std::string> F::all(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>() : it->second;
}

int64_t F::n(const std::string& name, int64_t fallback) const {
  int64_t value;
  return parseInt64(s(name), value) ? value : fallback;
}

// The whole text must be an optional sign and digits, so "12x" and "-" fail. The minus stays with
// the digits so that the lowest int64_t parses too; a number out of range fails and leaves `out`
// as it was.
bool parseInt64(const std::string& text, int64_t& out) {
  size_t start = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    start = 1;
  }
  if (start == text.size())
    return false;
  for (size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9')
      return false;
  // from_chars takes a leading minus but not a plus; parse the sign apart.
  std::string digits = (negative ? "-" : "") + text.substr(start);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

bool isBoolFlag(const std::string& name) {
  static const std::set<std::string> flags = {
      "json", "check", "stats", "no-https", "no-deploy", "wait", "auto-renew", "disabled", "auto-deploy", "no-certs",
  };
  return flags.count(name) > 0;
}

CommandLine parse(const std::vector<std::string>& args) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      line.words.push_back(arg);
      continue;
    }
    std::string rest = arg.substr(2);
    size_t eq = rest.find('=');
    if (eq != std::string::npos) {
      line.options.add(rest.substr(0, eq), rest.substr(eq + 1));
      continue;
    }
    // Only a leading "--" stops the next argument from being the value, so `--n -5` stores "-5". A
    // boolean flag leaves it alone: `--json list` stores "true" and keeps "list" as a word.
    if (!isBoolFlag(rest) && i + 1 < args.size() && args[i + 1].compare(0, 2, "--") != 0) {
      line.options.add(rest, args[++i]);
      continue;
    }
    line.options.add(rest, "true");
  }
  return line;
}
