#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "util/err.h"

namespace vantorel {

// The words of a command with actions: the action, then the words after
// the panel's name.
using Words = std::vector<std::string>;

// Word `k` of `words`, counted from 0; "" when the list is shorter.
std::string wordAt(const Words& words, size_t k);

// The actions of a command, by their word.
using SubActions = std::map<std::string, std::function<Err()>>;

// Run the action of `actions` that `word` names; fail with `usage` when
// none does.
Err runAction(const SubActions& actions, const std::string& word, const std::string& usage);

}  // namespace vantorel
