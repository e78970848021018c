/*
 * Keeps the process-wide dry-run switch, routes the lines that describe changes, and masks JSON
 * bodies for display. The switch is one atomic flag shared by the threads, while the receiver of
 * the lines is held per thread, so setting it in one leaves the others alone. Masking builds a new
 * value recursively and leaves the caller's body untouched.
 */
#include "util/dry_run.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "util/json_writer.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

std::atomic<bool> dryRunOn{false};

thread_local std::function<void(const std::string&)> planWriter;

bool secretName(const std::string& name) {
  // Checked before the words and with case, so "tokenId" stays readable while "tokenid" is masked.
  if (name.ends_with("Id") || name.ends_with("Ids") || name.ends_with("ID"))
    return false;
  const std::string low = lower(name);
  for (const char* word : {"pass", "secret", "token", "key", "cookie", "auth"})
    if (low.find(word) != std::string::npos)
      return true;
  return false;
}

// KEY=VALUE lines with every VALUE as "***"; blank and comment lines kept,
// any other line (a value's continuation) masked whole.
std::string maskedVariables(const std::string& text) {
  std::string out;
  for (std::string line : splitLines(text)) {
    const size_t eq = line.find('=');
    const std::string bare = trim(line);
    // Cuts at the first "=", so "A=b=c" becomes "A=***".
    if (!bare.empty() && bare[0] != '#')
      line = eq == std::string::npos ? "***" : line.substr(0, eq + 1) + "***";
    out += line + "\n";
  }
  out.pop_back();
  return out;
}

json masked(const json& value, const std::vector<std::string>& variableMembers) {
  if (value.is_array()) {
    json out = json::array();
    for (const json& item : value)
      out.push_back(masked(item, variableMembers));
    return out;
  }
  if (!value.is_object())
    return value;
  json out = json::object();
  for (const auto& [name, member] : value.items()) {
    // A secret-named object or array is replaced whole, without descending; null and booleans stay
    // as they are.
    if (secretName(name) && !member.is_null() && !member.is_boolean())
      out[name] = "***";
    else if (member.is_string() &&
             std::find(variableMembers.begin(), variableMembers.end(), name) != variableMembers.end())
      out[name] = maskedVariables(member.get<std::string>());
    else
      out[name] = masked(member, variableMembers);
  }
  return out;
}

}  // namespace

bool dryRun() {
  return dryRunOn.load();
}

void setDryRun(bool on) {
  dryRunOn = on;
}

// The old receiver is saved before the new one replaces it, so nested scopes must end in reverse
// order, on the thread that made them.
DryRunScope::DryRunScope(std::function<void(const std::string&)> write) : previous_(std::move(planWriter)) {
  planWriter = std::move(write);
}

DryRunScope::~DryRunScope() {
  planWriter = std::move(previous_);
}

void wouldDo(const std::string& what) {
  const std::string line = "would " + what;
  if (planWriter) {
    planWriter(line);
    return;
  }
  std::fputs(("  " + visible(line) + "\n").c_str(), stdout);
}

std::string maskedBody(const json& body, const std::vector<std::string>& variableMembers) {
  return writeJSON(masked(body, variableMembers));
}

}  // namespace vantorel
