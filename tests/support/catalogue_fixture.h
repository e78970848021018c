// A panel seeded with a catalogue of several projects and environments,
// shared by the service tests.
#pragma once

#include "support/panel_fixture.h"

namespace services_test {

using json = nlohmann::json;

inline json many(std::initializer_list<json> objects) {
  return json::array_t(objects);
}

// shop (p1): production api/web/db, staging api/queue/worker/queue/cache,
//   dev worker; blog (p2): production site and api/beta; legacy (p3): no
//   environments, old and olddb; empty (p4): nothing; a second shop (p5)
//   with its own production api.
inline json catalogue() {
  using fake::environment;
  using fake::project;
  using fake::service;
  json legacy = {{"projectId", "p3"},
                 {"name", "legacy"},
                 {"applications", many({service("application", "a5", "old", "done")})},
                 {"mysql", many({service("mysql", "my1", "olddb", "error")})}};
  return many({
      project("p1", "shop",
              many({environment("e1", "production",
                                {{"applications", many({service("application", "a1", "api", "done")})},
                                 {"compose", many({service("compose", "c1", "web", "running")})},
                                 {"postgres", many({service("postgres", "pg1", "db", "idle")})}}),
                    environment("e2", "staging",
                                {{"applications", many({service("application", "a2", "api", "error"),
                                                        service("application", "a6", "queue", "idle")})},
                                 {"compose", many({service("compose", "c2", "worker", "running")})},
                                 {"mariadb", many({service("mariadb", "md1", "queue", "")})},
                                 {"redis", many({service("redis", "r1", "cache", "done")})}}),
                    environment("e5", "dev",
                                {{"applications", many({service("application", "a7", "worker", "done")})}})})),
      project("p2", "blog",
              many({environment("e3", "production",
                                {{"applications", many({service("application", "a3", "site", "done"),
                                                        service("application", "a4", "api/beta", "Running")})}})})),
      legacy,
      project("p4", "empty", json::array()),
      project("p5", "shop",
              many({environment("e6", "production",
                                {{"applications", many({service("application", "a8", "api", "done")})}})})),
  });
}

// One fake panel "prod" seeded with `catalogue()`, and a sandbox that knows it.
struct SeededPanel : fake::PanelFixture {
  SeededPanel() { panel.seedProjects(catalogue()); }
};

}  // namespace services_test
