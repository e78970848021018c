#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "util/err.h"
#include "panel/registry.h"
#include "panel/catalogue.h"

namespace vantorel {

// `current` with every K=V item of `set` replacing the first line of key K
// in place (or appended), and the first line of each key of `unset` removed.
// Trailing line feeds are dropped; the result never ends with one.
std::string mergeEnv(const std::string& current, const std::vector<std::string>& set,
                     const std::vector<std::string>& unset);

// The lines of the environment file `content`, the whole text trimmed at
// both ends, that are not comments (a line whose first non-blank character
// is "#"); each line is kept as it is, and `mergeEnv` drops those without "=".
std::vector<std::string> envFileLines(const std::string& content);

// One entry of an environment text: a variable, with its key, its value and
// the lines it takes, or a line of no variable (blank, a comment, a line
// without "=" that follows no variable), with an empty key.
struct EnvEntry {
  std::string key;
  // The text after the first "=", with the lines that continue it joined
  // by line feeds.
  std::string value;
  // The entry's lines as they stand.
  std::vector<std::string> lines;
};

// The entries of environment text `text`, in order. A value continues on
// the lines that follow it without "=" until a blank or comment line, and a
// value that opens a quote (" or ') continues until the line that closes
// it, whatever those lines hold: a quoted certificate or JSON value is one
// entry.
std::vector<EnvEntry> envEntries(const std::string& text);

// One key of an environment text and its values: every line of it (a key
// given twice has two), each with the lines that follow it without "=" (its
// continuation).
using KeyedValues = std::pair<std::string, std::vector<std::string>>;

// The keys of environment text `text` in order of appearance, with their
// values (`envEntries`); blank and comment lines belong to no key.
std::vector<KeyedValues> envValues(const std::string& text);

// How the value of one key differs between two environment texts.
enum class EnvChangeKind { Added, Changed, Removed };

struct EnvChange {
  EnvChangeKind kind;
  std::string key;
};

// The keys whose values differ from environment text `before` to `after`:
// those added or changed in the order of `after`, then those removed in the
// order of `before`. A key's value is every value of it by `envValues` (a
// key given twice has two).
std::vector<EnvChange> envChanges(const std::string& before, const std::string& after);

// Store `text` as the environment of `service` through the procedure of its
// kind; `record` is the service's full record from `one`.
Err saveEnv(const Panel& panel, const nlohmann::json& record, const std::string& text, const svc& service);

}  // namespace vantorel
