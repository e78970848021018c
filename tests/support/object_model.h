#pragma once

// The objects of a fake panel, kept as a real panel keeps them: its lists
// of destinations, registries, SSH keys, certificates, schedules,
// notifications and git providers answer what was made, updated or removed
// before.
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "support/fake_panel.h"

namespace fake {

class ObjectModel {
 public:
  // Serve the object procedures on `panel`, with no objects yet.
  explicit ObjectModel(Panel& panel);

  // Add `record` to list `list` ("destinations") as the panel holds it.
  void add(const std::string& list, json record);

  // The records of list `list` (an empty array when none).
  json all(const std::string& list) const;

 private:
  // LIST.all, .create, .update and .remove of a kind without types.
  void serve(const std::string& list, const std::string& prefix, const std::string& idMember);
  void removeWhere(const std::string& list, const std::string& idMember, const json& id);
  // Slack and custom notifications: their own members under their type.
  void serveNotifications();
  // GitLab providers (whose secret only gitlab.one answers) and GitHub
  // Apps.
  void serveGitProviders();

  Panel& panel_;
  mutable std::mutex mutex_;
  std::map<std::string, json> lists_;
  int serial_ = 0;
};

}  // namespace fake
