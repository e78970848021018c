/*
 * Serves canned JSON records of one project through a fake panel and keeps beside them the YAML
 * that exporting that project should give. The project record names its environments and lists
 * services by id and name only; the full settings come from the separate record of each service.
 * Ids inside those records, such as a server, registry or network, turn into names through the
 * listing answers registered in the constructor. The records, the list of secrets and the YAML
 * text repeat the same values by hand, so a change to one usually needs a matching change in the
 * others.
 */
#pragma once

// The project of the export tests: a fake panel whose project "shop" has two
// environments and services of several kinds, with secrets everywhere, and
// the document export writes of it.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/panel_fixture.h"

namespace exported {

using json = nlohmann::json;

// The expected document spells this version out as literal text, so the two must be changed
// together.
inline const std::string kVersion = "v0.30.2";

// The application of the fixture as application.one answers it.
inline json application() {
  // Null fields such as description and cpuLimit leave no key in the document, and neither do ids,
  // creation times, status, deployments or the refresh token. The env text has four lines but
  // gives three entries: the comment stays, values are masked, and the continuation line "
  // more-of-token", which has no key, disappears. The domains and mounts are listed here in
  // another order than the document has them: www comes before api here and after it there.
  // Passwords, tokens and keys used here also stand in kSecrets, so a new one belongs there too.
  return {
      {"applicationId", "a1"},
      {"name", "api"},
      {"appName", "shop-api-x1y2"},
      {"description", nullptr},
      {"applicationStatus", "done"},
      {"createdAt", "2025-01-01T00:00:00.000Z"},
      {"refreshToken", "panel-made-token"},
      {"environmentId", "e1"},
      {"sourceType", "github"},
      {"githubId", "gh1"},
      {"repository", "api"},
      {"owner", "acme"},
      {"branch", "main"},
      {"buildPath", "/"},
      {"buildType", "dockerfile"},
      {"dockerfile", "Dockerfile"},
      {"autoDeploy", true},
      {"replicas", 2},
      {"memoryLimit", "536870912"},
      {"cpuLimit", nullptr},
      {"command", "node server.js"},
      {"serverId", "s1"},
      {"networkIds", json::array({"nw9", "nw1"})},
      {"registryId", "r1"},
      {"username", "puller"},
      {"password", "pull-pass-7"},
      {"env", "DATABASE_URL=postgres://u:db-pass-9@db/shop\n# comment stays\nTOKEN=tok-4\n  more-of-token"},
      {"buildArgs", "NPM_TOKEN=npm-5"},
      {"previewEnv", "PREVIEW_KEY=preview-8"},
      {"healthCheckSwarm", {{"Test", json::array({"CMD", "curl", "-f", "localhost"})}, {"Interval", 10000000000}}},
      {"server", {{"serverId", "s1"}, {"name", "edge-1"}, {"ipAddress", "10.0.0.1"}}},
      {"environment", {{"environmentId", "e1"}, {"name", "production"}}},
      {"deployments", json::array({{{"deploymentId", "d1"}, {"status", "done"}}})},
      {"domains",
       json::array({{{"domainId", "dm2"}, {"host", "www.shop.example"}, {"port", 3000}, {"path", "/"},
                     {"https", true}, {"certificateType", "letsencrypt"}, {"applicationId", "a1"},
                     {"uniqueConfigKey", 2}, {"createdAt", "2025-01-02"}},
                    {{"domainId", "dm1"}, {"host", "api.shop.example"}, {"port", 3000}, {"path", "/v1"},
                     {"https", true}, {"certificateType", "custom"}, {"customCertResolver", "myresolver"},
                     {"applicationId", "a1"}, {"uniqueConfigKey", 1}, {"createdAt", "2025-01-02"}}})},
      {"mounts", json::array({{{"mountId", "m1"}, {"type", "volume"}, {"volumeName", "api-data"},
                               {"mountPath", "/data"}, {"applicationId", "a1"}},
                              {{"mountId", "m2"}, {"type", "bind"}, {"hostPath", "/srv/api"},
                               {"mountPath", "/srv"}, {"applicationId", "a1"}},
                              {{"mountId", "m3"}, {"type", "file"}, {"filePath", "app.conf"},
                               {"content", "listen 80;\nroot /srv;\n"}, {"mountPath", "/etc/app.conf"},
                               {"applicationId", "a1"}}})},
      {"ports", json::array({{{"portId", "pt1"}, {"publishedPort", 8080}, {"targetPort", 3000},
                              {"protocol", "tcp"}, {"applicationId", "a1"}}})},
      {"redirects", json::array({{{"redirectId", "rd1"}, {"regex", "^http://old/(.*)"},
                                  {"replacement", "https://new/$1"}, {"permanent", true},
                                  {"uniqueConfigKey", 3}, {"createdAt", "2025-01-03"}}})},
      {"security", json::array({{{"securityId", "sc1"}, {"username", "admin"}, {"password", "basic-pass-3"},
                                 {"createdAt", "2025-01-03"}}})},
  };
}

// The compose stack of the fixture's staging environment.
inline json compose() {
  // The null serverId leaves no server key, while the empty mounts array is still written as an
  // empty list, so null and empty must not be swapped. The line breaks in composeFile are kept,
  // which is why the document shows it as a block of text.
  return {{"composeId", "c1"},
          {"name", "web"},
          {"appName", "shop-web-a9"},
          {"composeStatus", "running"},
          {"sourceType", "raw"},
          {"composeType", "docker-compose"},
          {"composeFile", "services:\n  web:\n    image: nginx:1.27\n"},
          {"env", "MODE=staging"},
          {"autoDeploy", false},
          {"serverId", nullptr},
          {"domains", json::array({{{"domainId", "dm3"}, {"host", "staging.shop.example"}, {"port", 80},
                                    {"path", "/"}, {"https", false}, {"certificateType", "none"},
                                    {"serviceName", "web"}, {"composeId", "c1"}, {"uniqueConfigKey", 4}}})},
          {"mounts", json::array()}};
}

// The postgres service of the fixture, with a backup schedule.
inline json postgres() {
  // The empty env leaves no key, unlike the empty networkIds, which becomes an empty networks
  // list. In the backup, destinationId ds1 is written as the name offsite, and the backup's own
  // id, its appName and postgresId are dropped. Of the database settings only the password is
  // masked; the user and database name stay readable.
  return {{"postgresId", "pg1"},
          {"name", "db"},
          {"appName", "shop-db-q1"},
          {"applicationStatus", "idle"},
          {"databaseName", "shop"},
          {"databaseUser", "shop"},
          {"databasePassword", "pg-pass-1"},
          {"dockerImage", "postgres:16"},
          {"externalPort", 5433},
          {"env", ""},
          {"networkIds", json::array()},
          {"mounts", json::array()},
          {"backups", json::array({{{"backupId", "b1"}, {"appName", "backup-made-by-panel"},
                                    {"schedule", "0 3 * * *"}, {"prefix", "shop"}, {"keepLatestCount", 7},
                                    {"enabled", true}, {"database", "shop"}, {"destinationId", "ds1"},
                                    {"postgresId", "pg1"}}})}};
}

// The project as project.one answers it: production holds the application
// and the database, staging the compose stack.
inline json projectOne() {
  // Staging comes before production here and the tag web before eu; the document has both pairs
  // the other way round, so it does not depend on the panel's order. A tag's name is taken from
  // the nested tag object. Staging's empty description is kept as an empty string, but its empty
  // env is left out. REGION=eu is masked like any env value, yet eu cannot join kSecrets, because
  // the tag eu rightly appears in the document.
  return {{"projectId", "p1"},
          {"name", "shop"},
          {"description", "the shop"},
          {"env", "SHARED=shared-6"},
          {"createdAt", "2025-01-01"},
          {"projectTags",
           json::array({{{"projectId", "p1"},
                         {"tagId", "t2"},
                         {"tag", {{"tagId", "t2"}, {"name", "web"}, {"color", "#f00"}}}},
                        {{"projectId", "p1"}, {"tagId", "t1"}, {"tag", {{"tagId", "t1"}, {"name", "eu"}}}}})},
          {"environments",
           json::array({{{"environmentId", "e2"},
                         {"name", "staging"},
                         {"description", ""},
                         {"env", ""},
                         {"compose", json::array({{{"composeId", "c1"}, {"name", "web"}}})}},
                        {{"environmentId", "e1"},
                         {"name", "production"},
                         {"description", "live"},
                         {"env", "REGION=eu"},
                         {"applications", json::array({{{"applicationId", "a1"}, {"name", "api"}}})},
                         {"postgres", json::array({{{"postgresId", "pg1"}, {"name", "db"}}})}}})}};
}

// The secrets of the fixture: none may appear unless asked for.
inline const std::vector<std::string> kSecrets = {"preview-8", "db-pass-9", "tok-4",        "more-of-token", "npm-5",    "pull-pass-7",
                                           "basic-pass-3", "pg-pass-1", "shared-6",      "panel-made-token"};

// The fake panel seeded with the fixture project.
struct ExportPanel : fake::PanelFixture {
  // Tests that derive from this struct start with the answers already registered.
  ExportPanel() {
    panel.on("settings.getDokployVersion", fake::ok(kVersion));
    // The listing has no services for shop, so an export can learn of them only from project.one.
    // The second project, blog, gives the name lookup something to tell shop apart from.
    panel.seedProjects(json::array({{{"projectId", "p1"}, {"name", "shop"}, {"environments", json::array()}},
                                    {{"projectId", "p2"}, {"name", "blog"}}}));
    // The answers of the record calls below are registered by procedure name, with no id, which
    // suits a fixture that has one service of each kind.
    panel.on("project.one", fake::ok(projectOne()));
    panel.on("application.one", fake::ok(application()));
    panel.on("compose.one", fake::ok(compose()));
    panel.on("postgres.one", fake::ok(postgres()));
    // Maps s1, the application's serverId, to the name edge-1 that the document shows.
    panel.on("server.all", fake::ok(json::array({{{"serverId", "s1"}, {"name", "edge-1"}}})));
    panel.on("destination.all", fake::ok(json::array({{{"destinationId", "ds1"}, {"name", "offsite"}}})));
    // The name of a registry is under registryName, not under name as in the other listings here.
    panel.on("registry.all", fake::ok(json::array({{{"registryId", "r1"}, {"registryName", "ghcr"}}})));
    // No record of the fixture refers to an SSH key, so an empty list is enough.
    panel.on("sshKey.all", fake::ok(json::array()));
    // The application is also on nw9, which is left out here on purpose of the lookup: nw1 becomes
    // backend, while nw9 has no name and is written as id:nw9.
    panel.on("network.all", fake::ok(json::array({{{"networkId", "nw1"}, {"name", "backend"}}})));
    // The application's githubId matches the id in the nested github object, not the outer
    // gitProviderId, while the name acme-github comes from the outer object.
    panel.on("gitProvider.getAll",
             fake::ok(json::array({{{"gitProviderId", "gp1"}, {"name", "acme-github"},
                                    {"github", {{"githubId", "gh1"}}}}})));
  }
};

// Keys are in alphabetical order at every level, so a new field has to go in at its sorted place.
// Quotes appear where plain YAML would read the value differently: a bare !secret would be a tag,
// a leading # would start a comment, and 536870912 would become a number although the panel holds
// it as a string. Inside SHARED=!secret the mark is not at the start, so no quotes are needed.
// Indentation and the final newline are part of the text.
inline const char* const kGolden = R"(format: 1
panel:
  version: v0.30.2
project:
  description: the shop
  env:
    - SHARED=!secret
  environments:
    - description: live
      env:
        - REGION=!secret
      name: production
      services:
        - autoDeploy: true
          branch: main
          buildArgs:
            - NPM_TOKEN=!secret
          buildPath: /
          buildType: dockerfile
          command: node server.js
          dockerfile: Dockerfile
          domains:
            - certificateType: custom
              customCertResolver: myresolver
              host: api.shop.example
              https: true
              path: /v1
              port: 3000
            - certificateType: letsencrypt
              host: www.shop.example
              https: true
              path: /
              port: 3000
          env:
            - DATABASE_URL=!secret
            - "# comment stays"
            - TOKEN=!secret
          github: acme-github
          healthCheckSwarm:
            Interval: 10000000000
            Test:
              - CMD
              - curl
              - -f
              - localhost
          kind: application
          memoryLimit: "536870912"
          mounts:
            - content: |
                listen 80;
                root /srv;
              filePath: app.conf
              mountPath: /etc/app.conf
              type: file
            - hostPath: /srv/api
              mountPath: /srv
              type: bind
            - mountPath: /data
              type: volume
              volumeName: api-data
          name: api
          networks:
            - backend
            - id:nw9
          owner: acme
          password: "!secret"
          ports:
            - protocol: tcp
              publishedPort: 8080
              targetPort: 3000
          previewEnv:
            - PREVIEW_KEY=!secret
          redirects:
            - permanent: true
              regex: ^http://old/(.*)
              replacement: https://new/$1
          registry: ghcr
          replicas: 2
          repository: api
          security:
            - password: "!secret"
              username: admin
          server: edge-1
          sourceType: github
          username: puller
        - backups:
            - database: shop
              destination: offsite
              enabled: true
              keepLatestCount: 7
              prefix: shop
              schedule: 0 3 * * *
          databaseName: shop
          databasePassword: "!secret"
          databaseUser: shop
          dockerImage: postgres:16
          externalPort: 5433
          kind: postgres
          mounts: []
          name: db
          networks: []
    - description: ""
      name: staging
      services:
        - autoDeploy: false
          composeFile: |
            services:
              web:
                image: nginx:1.27
          composeType: docker-compose
          domains:
            - certificateType: none
              host: staging.shop.example
              https: false
              path: /
              port: 80
              serviceName: web
          env:
            - MODE=!secret
          kind: compose
          mounts: []
          name: web
          sourceType: raw
  name: shop
  tags:
    - eu
    - web
)";

}  // namespace exported
