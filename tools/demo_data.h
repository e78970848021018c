#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "support/fake_panel.h"

namespace demo {

using json = nlohmann::json;

// One demo panel on 127.0.0.1 with the data of a small company: projects
// shop (api, web, db in production and staging), blog (site, db, cache) and
// shop-api (a compose stack), two managed servers, people, API keys,
// certificates, proxy files, backup configurations, a volume backup and a monitoring service
// (one for all the panels of the process).
// Reading procedures answer from that data; changing ones answer success and
// change nothing, except that a deploy or redeploy adds a finished
// deployment to the service's list, so that waiting for it ends.
class Panel {
 public:
  // Every answer waits `delayMs` milliseconds first.
  explicit Panel(int delayMs);
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // "http://127.0.0.1:PORT"
  std::string url() const { return panel_.url(); }

 private:
  void serveCatalogue();
  void serveDeployments();
  void serveInfrastructure();
  void servePeople();
  void serveProxy();
  void serveBackups();
  void serveVolumeBackups();

  // Answer `proc` with `body`, after the delay.
  void answer(const std::string& proc, const json& body);
  // Answer `proc` with what `make` builds from the request, after the delay.
  void answerWith(const std::string& proc, std::function<json(const fake::Recorded&)> make);
  // A changing procedure: answers true.
  void accept(const std::string& proc);

  // The deployments of the service with id `id`, the ones started here first.
  json deploymentsOf(const std::string& id);
  // Note a deployment started on the service with id `id`.
  void started(const std::string& id);

  int delayMs_;
  fake::Panel panel_;
  std::mutex mutex_;
  std::map<std::string, json> startedDeployments_;  // service id -> list, newest first
};

// The demo catalogue as project.all answers it.
json projects();
// The record of service `id` as KIND.one answers it (null when unknown).
json serviceRecord(const std::string& id);
// The value of `key` in the form-encoded query `query`, decoded ("" when absent).
std::string queryValue(const std::string& query, const std::string& key);

}  // namespace demo
