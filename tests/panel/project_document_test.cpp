// The document model of a project: the lines of environment texts and what
// a service record keeps, in process. The command's end-to-end runs are in
// tests/commands/export_test.cpp.
#include "panel/project_document.h"

#include <gtest/gtest.h>

using namespace vantorel;
using json = nlohmann::json;

namespace {

TEST(ProjectDocument, EnvLines) {
  struct Case {
    std::string text;
    std::vector<std::string> hidden, shown;
  };
  const std::vector<Case> cases = {
      {"", {}, {}},
      {"A=1\nB=two=2", {"A=!secret", "B=!secret"}, {"A=1", "B=two=2"}},
      {"# note\n\nA=1\n\n", {"# note", "", "A=!secret"}, {"# note", "", "A=1"}},
      {"KEY=-----BEGIN\nline\n-----END\nNEXT=x", {"KEY=!secret", "NEXT=!secret"},
       {"KEY=-----BEGIN", "line", "-----END", "NEXT=x"}},
      {"loose line\nA=", {"loose line", "A=!secret"}, {"loose line", "A="}},
      {"A=1\n# inside\nB=2", {"A=!secret", "# inside", "B=!secret"}, {"A=1", "# inside", "B=2"}},
      // A quoted value is one variable to its closing quote, whatever its
      // lines hold: none of them may stand in a hidden document.
      {"PEM=\"-----BEGIN KEY-----\nab=cd\n\n# x\n-----END KEY-----\"\nB=2", {"PEM=!secret", "B=!secret"},
       {"PEM=\"-----BEGIN KEY-----", "ab=cd", "", "# x", "-----END KEY-----\"", "B=2"}},
      {"J='{\n  \"pw\": \"s=1\"\n}'\nB=2", {"J=!secret", "B=!secret"},
       {"J='{", "  \"pw\": \"s=1\"", "}'", "B=2"}},
      {"Q=\"a \\\" b\nc=d\"", {"Q=!secret"}, {"Q=\"a \\\" b", "c=d\""}},
      {"Q=\"closed\"\nB=2", {"Q=!secret", "B=!secret"}, {"Q=\"closed\"", "B=2"}},
      {"U=\"never closed\nX=1", {"U=!secret"}, {"U=\"never closed", "X=1"}},
  };
  for (const Case& c : cases) {
    auto [hidden, hiddenErr] = documentEnvLines(c.text, Secrets::Hidden);
    EXPECT_FALSE(hiddenErr);
    EXPECT_EQ(hidden, c.hidden) << c.text;
    auto [shown, shownErr] = documentEnvLines(c.text, Secrets::Shown);
    EXPECT_FALSE(shownErr);
    EXPECT_EQ(shown, c.shown) << c.text;
  }
}

// The document of a project with one environment holding `record` as a
// service of `kind`, and the service as the document writes it.
json serviceIn(const std::string& kind, const json& record, Secrets secrets = Secrets::Hidden) {
  const json project = {{"name", "p"},
                        {"environments",
                         json::array({{{"name", "production"},
                                       {kind == "libsql" ? "libsql" : kind + (kind == "application" ? "s" : ""),
                                        json::array({{{kind + "Id", "x1"}}})}}})}};
  NameBook names;
  names.byId = {{"s1", "edge"}, {"gh1", "acme"}, {"ds1", "offsite"}};
  DocumentScope scope;
  scope.project = "p";
  scope.secrets = secrets;
  const std::vector<DocumentService> services = documentServices(project, "");
  EXPECT_EQ(services.size(), 1u) << kind;
  auto [document, err] = documentOf(project, {HeldService{services.at(0), record}}, "v1", names, scope);
  EXPECT_FALSE(err) << err.text();
  return document["project"]["environments"][0]["services"][0];
}

TEST(ProjectDocument, WhatAServiceKeeps) {
  struct Case {
    std::string what, kind;
    json record, kept;
  };
  const std::vector<Case> cases = {
      {"ids, dates, states and the panel's own members go",
       "application",
       {{"applicationId", "x1"}, {"name", "api"}, {"createdAt", "2025"}, {"applicationStatus", "done"},
        {"environmentId", "e1"}, {"refreshToken", "t"}, {"hasGitProviderAccess", true},
        {"deployments", json::array({{{"deploymentId", "d"}}})}, {"description", nullptr}},
       {{"kind", "application"}, {"name", "api"}}},
      {"references by name, or by id when the panel did not list them",
       "application",
       {{"name", "api"}, {"serverId", "s1"}, {"githubId", "gh1"}, {"registryId", "r9"},
        {"server", {{"serverId", "s1"}, {"name", "edge"}, {"sshKeyId", "k"}}}, {"gitlabProjectId", 42}},
       {{"kind", "application"}, {"name", "api"}, {"server", "edge"}, {"github", "acme"}, {"registry", "id:r9"},
        {"gitlabProjectId", 42}}},
      {"passwords and the password of a repository address are secrets",
       "application",
       {{"name", "api"}, {"password", "pw"}, {"customGitUrl", "https://bot:tok@git.example/r.git"}},
       {{"kind", "application"}, {"name", "api"}, {"password", "!secret"},
        {"customGitUrl", "https://bot:!secret@git.example/r.git"}}},
      {"a secret that is no text is hidden too",
       "redis",
       {{"name", "cache"}, {"sessionToken", {{"value", "t"}}}},
       {{"kind", "redis"}, {"name", "cache"}, {"sessionToken", "!secret"}}},
      {"a repository address without a password stays",
       "compose",
       {{"name", "web"}, {"customGitUrl", "git@git.example:r.git"}},
       {{"kind", "compose"}, {"name", "web"}, {"customGitUrl", "git@git.example:r.git"}}},
      {"lists of records in a fixed order, a backup's own name left out",
       "postgres",
       {{"name", "db"},
        {"databasePassword", ""},
        {"mounts", json::array({{{"mountId", "m2"}, {"mountPath", "/b"}}, {{"mountId", "m1"}, {"mountPath", "/a"}}})},
        {"backups", json::array({{{"backupId", "b"}, {"appName", "backup-x"}, {"destinationId", "ds1"},
                                  {"schedule", "@daily"}}})}},
       {{"kind", "postgres"},
        {"name", "db"},
        {"databasePassword", ""},
        {"mounts", json::array({{{"mountPath", "/a"}}, {{"mountPath", "/b"}}})},
        {"backups", json::array({{{"destination", "offsite"}, {"schedule", "@daily"}}})}}},
      {"a volume named after the service's app name is its own, written relative to it",
       "postgres",
       {{"name", "db"},
        {"appName", "shop-db-q1"},
        {"mounts", json::array({{{"mountId", "m1"}, {"type", "volume"}, {"volumeName", "shop-db-q1-data"},
                                 {"mountPath", "/var/lib/postgresql/data"}, {"postgresId", "pg1"}},
                                {{"mountId", "m2"}, {"type", "volume"}, {"volumeName", "uploads"},
                                 {"mountPath", "/uploads"}},
                                {{"mountId", "m3"}, {"type", "bind"}, {"hostPath", "/srv"}, {"volumeName", nullptr},
                                 {"mountPath", "/srv"}}})}},
       {{"kind", "postgres"},
        {"name", "db"},
        {"mounts", json::array({{{"hostPath", "/srv"}, {"mountPath", "/srv"}, {"type", "bind"}},
                                {{"mountPath", "/uploads"}, {"type", "volume"}, {"volumeName", "uploads"}},
                                {{"mountPath", "/var/lib/postgresql/data"}, {"type", "volume"},
                                 {"volumeName", "{appName}-data"}}})}}},
      {"libsql where the panel has it", "libsql", {{"name", "edge-db"}, {"databasePassword", "x"}},
       {{"kind", "libsql"}, {"name", "edge-db"}, {"databasePassword", "!secret"}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(serviceIn(c.kind, c.record), c.kept) << c.what;
}

// A volume name as a document holds it, and back on the service it was
// read from and on a copy of it, whose app name is "copy-db-z9".
TEST(ProjectDocument, OwnVolumeNames) {
  struct Case {
    std::string appName, volume, written, onCopy;
  };
  const std::vector<Case> cases = {
      {"shop-db-q1", "shop-db-q1-data", "{appName}-data", "copy-db-z9-data"},
      {"shop-db-q1", "shop-db-q1", "{appName}", "copy-db-z9"},
      {"shop-db-q1", "shop-db-q1-logs", "{appName}-logs", "copy-db-z9-logs"},
      {"shop-db-q1", "uploads", "uploads", "uploads"},
      {"shop-db-q1", "old-shop-db-q1-data", "old-shop-db-q1-data", "old-shop-db-q1-data"},
      {"shop-db-q1", "", "", ""},
      {"", "shop-db-q1-data", "shop-db-q1-data", "shop-db-q1-data"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(documentVolumeName(c.volume, c.appName), c.written) << c.volume;
    EXPECT_EQ(ownVolume(c.written), c.written != c.volume) << c.volume;
    EXPECT_EQ(panelVolumeName(c.written, c.appName), c.volume) << c.volume;
    EXPECT_EQ(panelVolumeName(c.written, "copy-db-z9"), c.onCopy) << c.volume;
  }
}

TEST(ProjectDocument, ShownSecretsInTheClear) {
  const json kept = serviceIn("application",
                              {{"name", "api"}, {"password", "pw"}, {"env", "A=1"},
                               {"customGitUrl", "https://bot:tok@git.example/r.git"}},
                              Secrets::Shown);
  EXPECT_EQ(kept, (json{{"kind", "application"},
                        {"name", "api"},
                        {"password", "pw"},
                        {"env", json::array({"A=1"})},
                        {"customGitUrl", "https://bot:tok@git.example/r.git"}}));
}

}  // namespace
