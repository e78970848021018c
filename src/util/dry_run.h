#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vantorel {

// A dry run: requests that read go out, requests that would change a panel
// or a storage are only described, and nothing is written to local disk.
// Each description is a "would ..." line that goes where the thread serving
// a panel asked (its report), so it lands in that panel's output in order.

// Whether this process makes a dry run (--dry-run). Set once by the entry
// before any request.
bool dryRun();
void setDryRun(bool on);

// What receives this thread's "would ..." lines while it is alive; the
// previous receiver comes back when it ends. Without one, lines go to
// standard output as they come.
class DryRunScope {
 public:
  explicit DryRunScope(std::function<void(const std::string&)> write);
  ~DryRunScope();
  DryRunScope(const DryRunScope&) = delete;
  DryRunScope& operator=(const DryRunScope&) = delete;

 private:
  std::function<void(const std::string&)> previous_;
};

// Describe one change that a dry run does not make: "would " and `what`.
void wouldDo(const std::string& what);

// `body` as compact JSON with every secret-like member's value replaced by
// "***": a member whose name holds "pass", "secret", "token", "key",
// "cookie" or "auth" in any case (not one ending in "Id" or "Ids", which
// names a record), at any depth; and of a text member named in
// `variableMembers` (KEY=VALUE lines) every value, the names kept. A
// variable's name says nothing of how secret its value is, so none shows.
std::string maskedBody(const nlohmann::json& body, const std::vector<std::string>& variableMembers);

}  // namespace vantorel
