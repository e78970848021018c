#pragma once

// What the real-panel suite stands on: the panel that tests/realpanel/run.sh
// started, a sandbox in which the built program knows that panel as "rp",
// and the hiding of secrets in everything a failing test prints.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/runner.h"

namespace realpanel {

using json = nlohmann::json;

// The panel under test, from REALPANEL_URL, REALPANEL_KEY (a key without
// rate limit) and REALPANEL_LOGIN ("email:password").
struct Kit {
  std::string url, key, email, password;
};

// Read the kit from the environment; `missing` names the first variable that
// is absent or malformed ("" when all are usable).
Kit kitFromEnvironment(std::string* missing);
// The kit of this run (set once by main).
const Kit& kit();
void setKit(Kit k);

// `text` with every secret the suite knows (the kit's key and password, keys
// made by tests) written as "***". Everything a test prints about a run or an
// answer goes through this.
std::string hide(std::string text);
// Add `secret` to what `hide` removes.
void addSecret(const std::string& secret);

// A text unique to this run ("vit" + seconds + random letters), so records
// of reruns on the same panel never collide.
const std::string& runTag();

// The heading the program prints before the output of panel "rp".
std::string heading();

// Whether `text` contains `part`.
bool has(const std::string& text, const std::string& part);

// A sandbox (own home, configuration and working folder) where the panel
// "rp" is the real panel, defined through the environment so that the key
// never lands in a file.
class Tool {
 public:
  Tool();

  // Run the program with `args` and wait for it.
  fake::RunResult run(const std::vector<std::string>& args) const;
  // The panel's answer to `proc` with `input` (none when null), read through
  // the program's own `raw` command. A refusal adds a test failure and gives
  // null.
  json raw(const std::string& method, const std::string& proc, const json& input = nullptr) const;
  // Like `raw`, but a refusal gives its error text in `refusal` and no failure.
  json rawOrRefusal(const std::string& method, const std::string& proc, const json& input, std::string* refusal) const;
  // Send `proc` for its effect: "" when the panel took it, else its refusal.
  std::string attempt(const std::string& method, const std::string& proc, const json& input) const;

  // Send `raw`, `rawOrRefusal` and `attempt` to the panel registered as
  // `name` in this tool's sandbox (the suite's panel "rp" unless told).
  void usePanel(const std::string& name) { panel_ = name; }

  // Add `name`=`value` to the environment of later runs.
  void setEnv(const std::string& name, const std::string& value) { box_.setEnv(name, value); }
  const fake::Sandbox& box() const { return box_; }

 private:
  fake::Sandbox box_;
  std::string panel_ = "rp";
};

// The run's stdout and stderr for a failure message, secrets hidden.
std::string shown(const fake::RunResult& r);

// The records of a --json run's output (an empty list when it is not JSON).
json records(const fake::RunResult& r);

// The value at `path` (member names) inside `value`; null when a step is
// missing.
json valueAt(const json& value, const std::vector<std::string>& path);
// The text at `path`; "" when a step is missing or the end is not a text.
std::string textAt(const json& value, const std::vector<std::string>& path);

// The first element of `list` whose `key` equals `value`, or null.
json findBy(const json& list, const std::string& key, const json& value);

// A tool that knows the suite's panel as "rp" and the other version's of a
// run across versions as "peer" (REALPANEL_PEER_URL, REALPANEL_PEER_KEY),
// its raw calls sent to `panel`.
struct TwoPanelTool : Tool {
  explicit TwoPanelTool(const std::string& panel = "rp");
};

// The record of service `name` of `kind` in the production environment of
// project `project` (the project itself on a panel without environments).
json serviceRecordIn(const Tool& tool, const std::string& project, const std::string& kind, const std::string& name);

// `input` of KIND.create with the member that puts the service into the
// project that `made` (project.create's answer) made: its first
// environment's id where projects have environments, else the project's.
json inNewProject(const json& made, json input);

// Remove service `id` of `kind` ("" or why it failed).
std::string removeService(const Tool& tool, const std::string& kind, const std::string& id);
// Remove project `name` of `tool`'s panel, its services first (the
// project's removal leaves their proxy files behind); "" or why it failed.
// None of that name is no failure.
std::string removeProjectNamed(const Tool& tool, const std::string& name);

// A secret of this run, never shown (added to what `hide` removes): `label`
// and random letters.
std::string newSecret(const std::string& label);

// The second panel of a run across versions: "" when there is one, else why
// not. The whole run starts both versions and requires the cases that use
// it (REALPANEL_PEER_REQUIRED=yes); run by hand against one panel, they have
// nothing to copy to and are skipped.
std::string peerMissing();

#define REALPANEL_NEEDS_PEER()                                                   \
  if (const std::string why = ::realpanel::peerMissing(); !why.empty()) {       \
    const char* required = std::getenv("REALPANEL_PEER_REQUIRED");               \
    if (required && std::string(required) == "yes")                             \
      FAIL() << why << ": the other version did not start";                      \
    GTEST_SKIP() << why;                                                         \
  }

}  // namespace realpanel
