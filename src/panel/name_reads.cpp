/*
 * Reads a panel's name lists as closures that can run concurrently, then gathers the results into
 * one `NameBook`. The closures of `first` must have finished before `second` is called, and those
 * of `second` before `book`. Each closure writes its answer and error into members of the
 * `NameReads`, so that object and its panel must outlive them. Errors stay stored until `book`
 * reports them.
 */
#include "panel/name_reads.h"

#include "util/concurrency.h"
#include "util/readers.h"

namespace vantorel {

using nlohmann::json;

Err readWorded(const Panel& panel, const std::string& proc, const json& input, json* out, Expect expect) {
  if (Err err = get(panel, proc, input, out, expect))
    return err.wrap(proc + ": ");
  return Err();
}

Err readList(const Panel& panel, const std::string& proc, const json& input, json& answer) {
  // The kind is tested after wrapping, so this depends on `wrap` keeping it.
  Err err = readWorded(panel, proc, input, &answer);
  if (err.kind() == Failure::Refused)
    return Err();
  return err;
}

void sideBySide(const std::vector<std::function<void()>>& reads) {
  forEachConcurrently(reads.size(), panelParallel(), [&](size_t i) { reads[i](); });
}

namespace {

// The read of `names` into itself.
std::function<void()> readOf(const Panel& panel, NameList& names) {
  // Both captures are references: the vector that holds `names` must not grow, shrink or go away
  // before the closure has run.
  return [&panel, &names] { names.err = readList(panel, names.proc, names.input, names.answer); };
}

// Add the names of `lists` to `book`, in order; fails with the first
// list's error.
Err addNames(const std::vector<NameList>& lists, NameBook& book) {
  // A refused list has no error and a null answer, so it adds no names. On failure the names
  // already added stay in `book`, which the caller discards.
  for (const NameList& names : lists) {
    if (names.err)
      return names.err;
    for (const json& item : list(names.answer))
      book.add(names.list, str(member(item, names.idKey)), str(member(item, names.nameKey)));
  }
  return Err();
}

// Add the names of the git providers of `providers`, as read, to `book`,
// under the id of the provider's own record (github, gitlab, gitea,
// bitbucket).
void addGitProviders(const json& providers, NameBook& book) {
  // The id comes from the nested record but the name from the provider itself: for "github" the id
  // is `github.githubId`.
  for (const json& provider : list(providers))
    for (const char* kind : {"github", "gitlab", "gitea", "bitbucket"})
      book.add(kind, str(member(member(provider, kind), std::string(kind) + "Id")), str(member(provider, "name")));
}

}  // namespace

// "server" must stay first, because `second` takes the servers from `lists_.front()`.
NameReads::NameReads(const Panel& panel)
    : panel_(panel),
      lists_{{"server", "server.all", "serverId", "name"},
             {"destination", "destination.all", "destinationId", "name"},
             {"registry", "registry.all", "registryId", "registryName"},
             {"sshKey", "sshKey.all", "sshKeyId", "name"},
             {"network", "network.all", "networkId", "name"}} {}

std::vector<std::function<void()>> NameReads::first() {
  std::vector<std::function<void()>> reads = {
      [this] { providersErr_ = readList(panel_, "gitProvider.getAll", json::object(), providers_); }};
  for (NameList& names : lists_)
    reads.push_back(readOf(panel_, names));
  return reads;
}

std::vector<std::function<void()>> NameReads::second() {
  const NameList& servers = lists_.front();
  // Starting afresh keeps a repeated call from doubling the networks, but closures from an earlier
  // call then refer to destroyed entries.
  networks_.clear();
  // A failed server list yields no second round; `book` still reports that error, since it checks
  // `lists_` first.
  if (!servers.err)
    for (const json& server : list(servers.answer))
      networks_.emplace_back("network", "network.all", "networkId", "name",
                             json{{"serverId", str(member(server, "serverId"))}});
  std::vector<std::function<void()>> reads;
  // Closures are made only once `networks_` is full, since a growing vector may move its entries
  // and leave references dangling. Two servers give two entries and two reads.
  for (NameList& names : networks_)
    reads.push_back(readOf(panel_, names));
  return reads;
}

Result<NameBook> NameReads::book() const {
  NameBook book;
  if (Err err = addNames(lists_, book))
    return {NameBook(), err};
  if (Err err = addNames(networks_, book))
    return {NameBook(), err};
  if (providersErr_)
    return {NameBook(), providersErr_};
  addGitProviders(providers_, book);
  return {book, Err()};
}

const json& NameReads::answer(const std::string& proc) const {
  // Static, so that the returned reference stays valid after the call.
  static const json none;
  if (proc == "gitProvider.getAll")
    return providers_;
  for (const NameList& names : lists_)
    if (proc == names.proc)
      return names.answer;
  return none;
}

// Tells apart the two cases in which `answer` gives null: a list that was refused or not yet read,
// and a `proc` that the first round does not cover.
bool NameReads::reads(const std::string& proc) const {
  if (proc == "gitProvider.getAll")
    return true;
  for (const NameList& names : lists_)
    if (proc == names.proc)
      return true;
  return false;
}

}  // namespace vantorel
