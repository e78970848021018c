/*
 * Looks up parsed options in a map from name to values. A repeated option counts by its last value
 * in text, and textOr and number build on that, so an empty last value hides earlier ones.
 */
#include "commands/command_line.h"

#include "util/text.h"

namespace vantorel {

std::string Options::text(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end() || it->second.empty())
    return "";
  return it->second.back();
}

std::string Options::textOr(const std::string& name, const std::string& fallback) const {
  std::string value = text(name);
  return value.empty() ? fallback : value;
}

bool Options::has(const std::string& name) const {
  return values_.count(name) > 0;
}

std::vector<std::string> Options::all(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>() : it->second;
}

// The local is left unset and is read only once parseInt64 has reported success.
int64_t Options::number(const std::string& name, int64_t fallback) const {
  int64_t value;
  return parseInt64(text(name), value) ? value : fallback;
}

std::vector<std::string> Options::names() const {
  std::vector<std::string> names;
  for (const auto& [name, values] : values_)
    names.push_back(name);
  return names;
}

}  // namespace vantorel
