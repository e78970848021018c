/*
 * Picks a command's words and runs the matching action; a missing word becomes "", looked up like
 * others.
 */
#include "commands/sub_actions.h"

namespace vantorel {

std::string wordAt(const Words& words, size_t k) {
  return k < words.size() ? words[k] : "";
}

Err runAction(const SubActions& actions, const std::string& word, const std::string& usage) {
  auto it = actions.find(word);
  if (it == actions.end())
    return Err(usage);
  return it->second();
}

}  // namespace vantorel
