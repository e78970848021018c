#pragma once

// A whole fake panel that carries data: projects and services as a real
// panel keeps them (ModelPanel), its own objects (ObjectModel), the data of
// its databases and the volumes of its applications and compose stacks,
// which its backups write into a real object store and its restores read
// back, and whether each service runs. Two of them on one store are the
// stage of a move from one panel to another, checked byte for byte.
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fake_panel.h"
#include "support/log_peer.h"
#include "support/model_panel.h"
#include "support/object_model.h"
#include "support/object_store.h"
#include "support/panel_fixture.h"

namespace fake {

class DataPanel {
 public:
  // A panel of `version` ("v0.30.2": projects hold environments; before
  // v0.26, such as "v0.24.12", they hold services directly) whose backups
  // go to `store`, and whose WebSocket takes the API key `key`. Its
  // destinations are those added to `objects` ("destinations", as
  // `backup_test::destination` makes them); their buckets must exist.
  explicit DataPanel(const ObjectStore& store, const std::string& version = "v0.30.2",
                     const std::string& key = kPanelKey);
  DataPanel(const DataPanel&) = delete;
  DataPanel& operator=(const DataPanel&) = delete;

  // The address to register the panel at: its WebSocket peer, which passes
  // every other request on to `panel`.
  std::string url() const;

  // The data of database service `service` (postgres, mysql, mariadb, mongo)
  // of project `project`: what its backups write and its restores replace.
  // A service that was never given data (one made through the API) holds "".
  // A service that does not exist fails the test.
  void setData(const std::string& project, const std::string& service, const std::string& bytes);
  std::string data(const std::string& project, const std::string& service) const;

  // The content of volume `volume` of application or compose service
  // `service` of project `project`; "" for a volume never written.
  void setVolume(const std::string& project, const std::string& service, const std::string& volume,
                 const std::string& bytes);
  std::string volume(const std::string& project, const std::string& service, const std::string& volume) const;

  // Whether service `service` of project `project` runs: after KIND.deploy,
  // .redeploy or .start until KIND.stop; before any of them, whether its
  // record's status says so ("done", "running").
  bool running(const std::string& project, const std::string& service) const;

  // The next call of procedure `proc` fails, once: a POST with HTTP 500, a
  // restore subscription with an "Error: ..." line and nothing restored.
  void failOnce(const std::string& proc);

  // Every procedure called by POST or subscription so far, in order
  // ("application.stop", "backup.restoreBackupWithLogs").
  std::vector<std::string> calls() const;
  // The inputs of every call of `proc` so far (a POST's body, a
  // subscription's input), in order.
  std::vector<json> inputs(const std::string& proc) const;
  // The keys that backups wrote into storage so far, in order.
  std::vector<std::string> written() const;

  Panel panel;
  ModelPanel model;
  ObjectModel objects;
  LogPeer peer;

 private:
  std::optional<Reply> intercept(Recorded& request);
  Reply serveVolumeBackups(const std::string& proc, const Recorded& request);
  Reply runDatabaseBackup(const json& input);
  Reply runVolumeBackup(const json& input);
  Script restore(const std::string& message);
  Script restoreDatabase(const json& input);
  Script restoreVolume(const json& input);
  json destination(const std::string& id) const;
  std::string idOf(const std::string& project, const std::string& service) const;
  std::string newKey(const std::string& start, const std::string& end);

  const ObjectStore& store_;
  const bool environments_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> data_;                       // by service id
  std::map<std::pair<std::string, std::string>, std::string> volumes_;  // by service id and volume
  std::map<std::string, bool> running_;                           // by service id, once changed
  json volumeBackups_ = json::array();
  std::map<std::string, json> deployments_;  // by volume backup id: its runs, oldest first
  std::set<std::string> failing_;
  std::vector<std::pair<std::string, json>> calls_;  // procedure, input
  std::vector<std::string> written_;
  int serial_ = 0;
};

}  // namespace fake
