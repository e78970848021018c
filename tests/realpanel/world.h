#pragma once

// The records every case of the suite shares, made once per run on the real
// panel through the program's `raw` command, and removed at the end together
// with whatever the cases asked to be removed.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "realpanel/kit.h"

namespace realpanel {

// One service the suite made.
struct Service {
  std::string kind;  // "application", "compose", "postgres"
  std::string id;
  std::string name;
  std::string appName;
  std::string env;  // "production" or "staging"

  // The reference PROJECT/SERVICE.
  std::string ref() const;
  // The panel's full record of the service (kind.one).
  json record(const Tool& tool) const;
};

// The project `runTag()` with environments production and staging:
// production holds the applications api and edge (edge has a domain, so the
// panel keeps a proxy file for it), the compose service web and the postgres
// service db; staging holds a second application api. On a panel without
// environments (v0.24) the project itself holds the first four services and
// there is no staging.
struct World {
  std::string project, projectId, productionId, stagingId;
  Service api, edge, web, db, stagingApi;
  std::string userId;          // the user of the kit's key
  std::string organizationId;  // the panel's first organisation
  std::string version;         // the panel's version text ("v0.30.2")
  bool environments = true;    // project.create answered an environment

  // The services of the project in catalogue order (those the panel could hold).
  std::vector<const Service*> services() const;
};

// Cases that need environments end here on a panel without them, saying why.
#define REALPANEL_NEEDS_ENVIRONMENTS()                                                                   \
  if (::realpanel::world().environments) {                                                            \
  } else                                                                                              \
    GTEST_SKIP() << "panel " << ::realpanel::world().version                                            \
               << " has no environments (project.create answers no environment; services belong to the " \
                  "project)"

// The shared records (valid once the environment below has set them up).
const World& world();

// The API keys of the kit's user with every column the panel keeps (user.get
// leaves the rate limits out; user.getBackups does not). Holds hashed key
// texts: never print it.
json apiKeysOf(const Tool& tool);

// Remove something at the end of the run, after the cases and before the
// shared project goes: `what` names it in a failure message, `undo` does it
// and returns "" or why it failed. Later registrations run first.
void atEnd(const std::string& what, std::function<std::string()> undo);

// Makes the world before the first case and removes it after the last.
class WorldEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace realpanel
