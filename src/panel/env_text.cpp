/*
 * Splits environment texts into entries, compares and edits them, and stores the result through
 * the panel. Parsing starts in `envEntries`; `envValues` groups its entries by key, and
 * `envChanges` compares two such groupings. `mergeEnv` works on single lines and does not use that
 * parser. `saveEnv` sends a finished text and replaces the stored one, so edits are made on the
 * text beforehand.
 */
#include "panel/env_text.h"

#include <algorithm>
#include <utility>

#include "panel/api_client.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The index of the first line of key `key` ("key=..."), or lines.size().
size_t findKey(const std::vector<std::string>& lines, const std::string& key) {
  // The "=" in the prefix keeps key PORT from matching "PORT_HTTP=1". The match starts at the
  // first character, so "# PORT=1" is not found either.
  std::string prefix = key + "=";
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].compare(0, prefix.size(), prefix) == 0)
      return i;
  return lines.size();
}

// Whether `line` holds quote `quote` closing a value: for a double quote,
// one not escaped by a backslash.
bool closesQuote(const std::string& line, char quote) {
  for (size_t i = 0; i < line.size(); ++i) {
    // Stepping over the character after a backslash keeps \" from closing the value. Inside single
    // quotes a backslash is an ordinary character.
    if (quote == '"' && line[i] == '\\') {
      ++i;
      continue;
    }
    if (line[i] == quote)
      return true;
  }
  return false;
}

// The quote that `value` opens and does not close on its own line, or 0.
char openQuote(const std::string& value) {
  const std::string text = trim(value);
  if (text.empty() || (text[0] != '"' && text[0] != '\''))
    return 0;
  // The opening quote is cut off first, or it would count as its own closing one: "abc" in full
  // quotes gives 0, while a value with only the first quote gives that quote.
  return closesQuote(text.substr(1), text[0]) ? 0 : text[0];
}

}  // namespace

std::vector<EnvEntry> envEntries(const std::string& text) {
  std::vector<EnvEntry> entries;
  bool inValue = false;  // the last entry is a variable that may continue
  char quote = 0;        // the quote its value has open
  for (const std::string& line : splitLines(text)) {
    // An open quote comes before every other rule, so blank lines, "#" lines and lines with "="
    // all join the value. A quote that is never closed takes the rest of the text.
    if (quote) {
      entries.back().value += "\n" + line;
      entries.back().lines.push_back(line);
      if (closesQuote(line, quote))
        quote = 0;
      continue;
    }
    const std::string bare = trim(line);
    const size_t eq = line.find('=');
    // Must run before `inValue` is set anew for this line. "A=1" followed by "two" gives the value
    // "1\ntwo"; with a blank line between them, "two" becomes an entry without a key.
    if (inValue && eq == std::string::npos && !bare.empty() && bare[0] != '#') {
      entries.back().value += "\n" + line;
      entries.back().lines.push_back(line);
      continue;
    }
    inValue = !bare.empty() && bare[0] != '#' && eq != std::string::npos;
    if (!inValue) {
      entries.push_back({"", "", {line}});
      continue;
    }
    // Only the first "=" splits: "A=b=c" gives key "A" and value "b=c". The key is not trimmed, so
    // leading blanks stay part of it.
    entries.push_back({line.substr(0, eq), line.substr(eq + 1), {line}});
    quote = openQuote(entries.back().value);
  }
  return entries;
}

std::vector<KeyedValues> envValues(const std::string& text) {
  std::vector<KeyedValues> keys;
  for (const EnvEntry& entry : envEntries(text)) {
    if (entry.key.empty())
      continue;
    // A linear search in a vector keeps the keys in order of first appearance, which a map would
    // lose.
    auto known = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == entry.key; });
    if (known == keys.end())
      known = keys.insert(keys.end(), {entry.key, {}});
    known->second.push_back(entry.value);
  }
  return keys;
}

std::vector<EnvChange> envChanges(const std::string& before, const std::string& after) {
  const auto old = envValues(before);
  const auto now = envValues(after);
  auto valuesIn = [](const auto& keys, const std::string& key) -> const std::vector<std::string>* {
    for (const auto& [name, values] : keys)
      if (name == key)
        return &values;
    return nullptr;
  };
  std::vector<EnvChange> changes;
  for (const auto& [key, values] : now) {
    // Whole value lists are compared, so the number and order of duplicates matter: "1", "2"
    // against "2", "1" is a change.
    const std::vector<std::string>* was = valuesIn(old, key);
    if (!was)
      changes.push_back({EnvChangeKind::Added, key});
    else if (*was != values)
      changes.push_back({EnvChangeKind::Changed, key});
  }
  for (const auto& entry : old)
    if (!valuesIn(now, entry.first))
      changes.push_back({EnvChangeKind::Removed, entry.first});
  return changes;
}

std::string mergeEnv(const std::string& current, const std::vector<std::string>& set,
                     const std::vector<std::string>& unset) {
  std::vector<std::string> lines;
  if (!current.empty()) {
    // Without this, an appended item would land after the blank lines at the end.
    std::string text = current;
    while (!text.empty() && text.back() == '\n')
      text.pop_back();
    lines = splitLines(text);
  }
  // Items apply in order, so the last one for a key wins. Removals follow, so a key both set and
  // unset loses the line just written.
  for (const std::string& item : set) {
    size_t eq = item.find('=');
    if (eq == std::string::npos)
      continue;
    size_t at = findKey(lines, item.substr(0, eq));
    if (at < lines.size())
      lines[at] = item;
    else
      lines.push_back(item);
  }
  for (const std::string& key : unset) {
    size_t at = findKey(lines, key);
    if (at < lines.size())
      lines.erase(lines.begin() + static_cast<long>(at));
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i)
    out += (i ? "\n" : "") + lines[i];
  return out;
}

std::vector<std::string> envFileLines(const std::string& content) {
  std::vector<std::string> lines;
  for (const std::string& line : splitLines(trim(content)))
    if (trim(line).rfind('#', 0) != 0)  // a commented-out K=V is not a variable
      lines.push_back(line);
  return lines;
}

Err saveEnv(const Panel& panel, const json& record, const std::string& text, const svc& service) {
  if (service.Kind == "compose")
    return post(panel, "compose.update", json{{"composeId", service.ID}, {"env", text}});
  if (service.Kind == "application") {
    // The panel stores build arguments and secrets in the same call: pass
    // the record's own values back so they survive.
    const json& createEnvFile = member(record, "createEnvFile");
    // Anything but a JSON boolean is sent as true.
    json input = {
        {"applicationId", service.ID},
        {"env", text},
        {"buildArgs", member(record, "buildArgs")},
        {"buildSecrets", member(record, "buildSecrets")},
        {"createEnvFile", createEnvFile.is_boolean() ? createEnvFile : json(true)},
    };
    return post(panel, "application.saveEnvironment", input);
  }
  // Procedure and id member are built from the kind: "postgres" gives "postgres.saveEnvironment"
  // and "postgresId".
  return post(panel, service.Kind + ".saveEnvironment", json{{service.Kind + "Id", service.ID}, {"env", text}});
}

}  // namespace vantorel
