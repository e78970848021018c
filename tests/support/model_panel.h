#pragma once

// A fake panel that keeps its projects as a real one does: procedures that
// create, update and remove projects, environments, services and their
// records change what project.one and KIND.one answer afterwards. The stage
// of the apply and copy tests, where a second run must see the first.
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/fake_panel.h"

namespace fake {

class ModelPanel {
 public:
  // Serve the model on `panel`: a panel of `version` whose projects hold
  // environments (from v0.26 on) or services directly (older ones).
  ModelPanel(Panel& panel, std::string version, bool environments);

  // Make the next call of `proc` fail with status 500, once.
  void failOnce(const std::string& proc);

  // Add a project with the fake's ids; `environments` as project.one lists
  // them, each with its services' full records in its kind lists (or the
  // project's own lists without environments).
  void addProject(const json& project);

  // The procedures of every POST so far, in order ("application.update").
  std::vector<std::string> changes() const;

  // The full record of the first service named `name` (null when none).
  json service(const std::string& name) const;
  // The full record of service `name` of project `project` (null when none).
  json service(const std::string& project, const std::string& name) const;
  // The full record of the service whose id is `id` (null when none).
  json serviceById(const std::string& id) const;
  // The full record of the service with a child record (a backup, a
  // domain...) whose `idMember` ("backupId") is `id` (null when none).
  json serviceHolding(const std::string& idMember, const std::string& id) const;

 private:
  Reply handle(const std::string& proc, const Recorded& request);
  Reply change(const std::string& proc, const json& input);
  json projectOne(const json& project) const;
  json* findService(const std::string& kind, const std::string& id);
  json* findChild(const std::string& idMember, const std::string& id, std::string* list);
  std::string newId(const std::string& prefix);

  Panel& panel_;
  const std::string version_;
  const bool environments_;
  mutable std::mutex mutex_;
  json projects_ = json::array();  // {projectId, name, description, env, environments: [{environmentId, ...}]}
  std::map<std::string, json> services_;  // by id: the full record, with "kind" and its holder's id
  std::set<std::string> failing_;
  std::vector<std::string> changes_;
  int serial_ = 0;
};

}  // namespace fake
