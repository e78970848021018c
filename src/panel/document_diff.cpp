/*
 * Compares two project documents as JSON trees and collects every difference in one output vector,
 * going from the project through environments and services down to records and single values. A
 * `Difference` passed along by value carries the position: each level fills in its part, and
 * `note` adds the action and the two values. The name of a member decides how it is compared:
 * environment texts key by key, child lists record by record, the rest as whole values. Services
 * and records are paired by a text identity, not by index, so moving one whose identity is unique
 * is no difference.
 */
#include "panel/document_diff.h"

#include <set>

#include "http/url.h"
#include "panel/env_text.h"
#include "util/readers.h"

namespace vantorel {

using nlohmann::json;

namespace {

using Differences = std::vector<Difference>;

// `at`, which says where, as a difference of `action` from `before` to
// `after`.
void note(Differences& out, Difference at, DiffAction action, json before, json after) {
  at.action = action;
  at.before = std::move(before);
  at.after = std::move(after);
  out.push_back(std::move(at));
}

// Member `key` from `a` to `b`, one value each; `at` says where, and gets
// `key` as its field, or as its record's member when it names an item.
void diffValue(Differences& out, Difference at, const std::string& key, json a, json b) {
  (at.item.empty() ? at.field : at.recordMember) = key;
  // One hidden side is enough to mask both. Masking a single side would make a hidden password
  // differ from a known one; with both replaced, the rest of the address is still compared.
  if (repositoryAddressMember(key) && a.is_string() && b.is_string() &&
      (str(a).find(kSecretPlaceholder) != std::string::npos || str(b).find(kSecretPlaceholder) != std::string::npos)) {
    // The password compares as unknown.
    a = withPassword(str(a), kSecretPlaceholder);
    b = withPassword(str(b), kSecretPlaceholder);
  }
  // A secret hidden on just one side is passed over too, since nobody can tell whether it changed.
  // A secret readable on both sides still counts as a change, but goes out marked as hidden.
  if (a == b || (secretMember(key) && (isHiddenSecret(a) || isHiddenSecret(b))))
    return;
  if (secretMember(key))
    at.values = Secrets::Hidden;
  note(out, at, DiffAction::Change, a, b);
}

// The lines of environment text `lines` (a document's list) as one text.
std::string envTextOf(const json& lines) {
  std::string text;
  // Anything but an array reads as no lines, so a text that only one side has shows up as its keys
  // added or removed.
  for (const json& line : lines.is_array() ? lines : json::array())
    text += str(line) + "\n";
  return text;
}

// One value becomes a plain JSON string and several an array: {"a"} gives "a", while {"a", "b"}
// gives ["a", "b"].
json valuesJSON(const std::vector<std::string>& values) {
  return values.size() == 1 ? json(values[0]) : json(values);
}

// Environment text `key` key by key.
void diffEnvText(Differences& out, Difference at, const std::string& key, const json& a, const json& b) {
  at.field = key;
  const std::vector<KeyedValues> before = envValues(envTextOf(a));
  const std::vector<KeyedValues> after = envValues(envTextOf(b));
  auto valuesIn = [](const std::vector<KeyedValues>& keys, const std::string& name) -> const std::vector<std::string>* {
    for (const auto& [k, values] : keys)
      if (k == name)
        return &values;
    return nullptr;
  };
  // A value counts as hidden only when it is the placeholder in full; one such value among several
  // makes the whole key impossible to compare.
  auto anyHidden = [](const std::vector<std::string>& values) {
    for (const std::string& value : values)
      if (value == kSecretPlaceholder)
        return true;
    return false;
  };
  // Whether a key exists is known even when its value is hidden, so additions and removals are
  // reported regardless; only a change needs readable values on both sides.
  for (const auto& [name, values] : after) {
    at.item = name;
    const std::vector<std::string>* old = valuesIn(before, name);
    if (!old)
      note(out, at, DiffAction::Add, json(), valuesJSON(values));
    else if (*old != values && !anyHidden(*old) && !anyHidden(values))
      note(out, at, DiffAction::Change, valuesJSON(*old), valuesJSON(values));
  }
  for (const auto& [name, values] : before) {
    at.item = name;
    if (!valuesIn(after, name))
      note(out, at, DiffAction::Remove, valuesJSON(values), json());
  }
}

// The members of objects `a` and `b` but `skip`, each by its rule.
void diffMembers(Differences& out, const Difference& at, const json& a, const json& b,
                 const std::set<std::string>& skip);

// The records of list `key` of a service, matched by `recordIdentity` in
// order: one added or removed is one difference, one on both sides is
// compared member by member.
void diffRecords(Differences& out, Difference at, const std::string& key, const json& a, const json& b) {
  at.field = key;
  const std::vector<json> before = list(a);
  const std::vector<json> after = list(b);
  // Each record of `before` can be paired once, so duplicates are used up one by one: with two
  // records "8080/tcp" before and one after, the first is compared and the second is reported as
  // removed.
  std::vector<bool> matched(before.size(), false);
  for (const json& record : after) {
    at.item = recordIdentity(key, record);
    size_t i = 0;
    while (i < before.size() && (matched[i] || recordIdentity(key, before[i]) != at.item))
      ++i;
    if (i == before.size()) {
      note(out, at, DiffAction::Add, json(), record);
      continue;
    }
    matched[i] = true;
    diffMembers(out, at, before[i], record, {});
  }
  for (size_t i = 0; i < before.size(); ++i) {
    at.item = recordIdentity(key, before[i]);
    if (!matched[i])
      note(out, at, DiffAction::Remove, before[i], json());
  }
}

void diffMembers(Differences& out, const Difference& at, const json& a, const json& b,
                 const std::set<std::string>& skip) {
  // The union of both sides' keys, so a member that only one side has is still visited. The set
  // also sorts them, which puts the differences in alphabetical order of the members.
  std::set<std::string> keys;
  for (const json* side : {&a, &b})
    for (const auto& [key, value] : side->items())
      if (!skip.count(key))
        keys.insert(key);
  for (const std::string& key : keys) {
    const json& before = member(a, key);
    const json& after = member(b, key);
    // A non-empty item means these are the members of a record. Texts and lists inside a record
    // are compared as one value, so the recursion through `diffRecords` goes no deeper there.
    if (at.item.empty() && envTextMember(key))
      diffEnvText(out, at, key, before, after);
    else if (at.item.empty() && childListMember(key))
      diffRecords(out, at, key, before, after);
    else
      diffValue(out, at, key, before, after);
  }
}

// What matches a service with its counterpart: its name and kind.
std::string serviceKey(const json& service) {
  // The line feed keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would
  // give the same key.
  return str(member(service, "name")) + "\n" + str(member(service, "kind"));
}

// Where `service` of environment `env` is.
Difference serviceAt(const std::string& env, const json& service) {
  Difference at;
  at.place = {env, str(member(service, "name")), str(member(service, "kind"))};
  return at;
}

// The services of environment `env` from `a` to `b`.
void diffServices(Differences& out, const std::string& env, const json& a, const json& b) {
  const std::vector<json> before = list(a);
  const std::vector<json> after = list(b);
  std::vector<bool> matched(before.size(), false);
  // Pairs as `diffRecords` does. A service that keeps its name but changes its kind has a new key,
  // so it appears as one service added and one removed.
  for (const json& service : after) {
    size_t i = 0;
    while (i < before.size() && (matched[i] || serviceKey(before[i]) != serviceKey(service)))
      ++i;
    if (i == before.size()) {
      note(out, serviceAt(env, service), DiffAction::Add, json(), service);
      continue;
    }
    matched[i] = true;
    // Name and kind are equal by the pairing, so skipping them loses nothing.
    diffMembers(out, serviceAt(env, service), before[i], service, {"name", "kind"});
  }
  for (size_t i = 0; i < before.size(); ++i)
    if (!matched[i])
      note(out, serviceAt(env, before[i]), DiffAction::Remove, before[i], json());
}

// The environment of `document` named `name`, or null.
const json& environmentNamed(const json& document, const std::string& name) {
  // Static, so that the reference returned for a missing environment stays valid after the call. A
  // found environment lives inside `document`, which must outlive the result.
  static const json none;
  for (const json& environment : member(member(document, "project"), "environments"))
    if (str(member(environment, "name")) == name)
      return environment;
  return none;
}

}  // namespace

std::string recordIdentity(const std::string& list, const json& record) {
  for (const ChildList& child : childLists()) {
    if (list != child.member)
      continue;
    std::string identity;
    for (size_t i = 0; i < child.identity.size(); ++i)
      identity += (i == 0 ? "" : child.joiner) + str(member(record, child.identity[i]));
    return identity;
  }
  // A record identified by its whole content cannot match an edited version of itself, so an edit
  // appears as a removal and an addition.
  return record.dump();
}

std::vector<Difference> diffService(const std::string& env, const json& a, const json& b) {
  Differences out;
  // The place is taken from `b`. Both sides are assumed to be the same service: a different name
  // or kind is skipped here and not reported.
  diffMembers(out, serviceAt(env, b), a, b, {"name", "kind"});
  return out;
}

bool hasEnvironment(const json& document, const std::string& env) {
  return !environmentNamed(document, env).is_null();
}

std::vector<Difference> diffDocuments(const json& a, const json& b, const std::string& env) {
  Differences out;
  // The project's own members are compared only when no single environment was asked for. A
  // `Difference` with its place left untouched stands for the project itself.
  if (env.empty())
    diffMembers(out, Difference(), member(a, "project"), member(b, "project"), {"name", "environments"});
  // Walking `b` first and `a` second gives B's order with the environments only in A at the end.
  // `seen` keeps an environment present on both sides from being compared twice.
  std::set<std::string> seen;
  for (const json* side : {&b, &a})
    for (const json& environment : member(member(*side, "project"), "environments")) {
      const std::string name = str(member(environment, "name"));
      if ((!env.empty() && name != env) || !seen.insert(name).second)
        continue;
      Difference at;
      at.place.env = name;
      const json& before = environmentNamed(a, name);
      const json& after = environmentNamed(b, name);
      if (before.is_null() || after.is_null()) {
        // The environment goes out whole as one difference; its members and services get none of
        // their own.
        note(out, at, before.is_null() ? DiffAction::Add : DiffAction::Remove, before, after);
        continue;
      }
      diffMembers(out, at, before, after, {"name", "services"});
      diffServices(out, name, member(before, "services"), member(after, "services"));
    }
  return out;
}

}  // namespace vantorel
