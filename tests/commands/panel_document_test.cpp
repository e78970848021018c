// Whole panels as documents, end to end against a fake panel that keeps its
// own objects (destinations, registries, SSH keys, certificates, git
// providers, notifications) as well as its projects: the export golden with
// secrets hidden, clear and sealed; apply's plan, the order it makes things
// in, a second run, --prune, hidden secrets of new objects, kinds a panel
// lacks; diff of two whole panels.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/model_panel.h"
#include "support/object_model.h"
#include "support/panel_fixture.h"

namespace {

using json = nlohmann::json;
using fake::RunResult;

// The line breaks and the final newline matter here. The golden writes this value as a `|` block,
// which in YAML keeps the inner breaks and one newline at the end.
const char* const kCert = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

// A panel with one object of every kind and a project whose database backs
// up to the destination.
struct WholePanel : fake::PanelFixture {
  // Both models take `panel` from the base class, which is constructed before these members, so
  // projects and objects are served by one panel and share its call log. The version given here
  // comes back in the golden under `panel:`.
  fake::ModelPanel projects{panel, "v0.30.2", true};
  fake::ObjectModel objects{panel};

  // Objects are stored in the panel's own shape, with fields an export has to drop or rename. Ids,
  // `createdAt`, `organizationId` and `lastUsedAt` are absent from the golden, and `registryName`
  // turns into `name`. Adding a field here changes the golden only if the export carries it.
  WholePanel() {
    objects.add("destinations", {{"destinationId", "ds1"}, {"name", "offsite"}, {"provider", "AWS"},
                                 {"accessKey", "AKIA1"}, {"secretAccessKey", "dest-secret-1"}, {"bucket", "bk"},
                                 {"region", "eu-1"}, {"endpoint", "https://s3.example"},
                                 {"additionalFlags", json::array()}, {"organizationId", "org1"},
                                 {"createdAt", "2025-01-01"}});
    objects.add("registries", {{"registryId", "r1"}, {"registryName", "ghcr"}, {"registryType", "cloud"},
                               {"registryUrl", "ghcr.io"}, {"username", "bot"}, {"password", "reg-pass-2"},
                               {"imagePrefix", "acme"}, {"createdAt", "2025-01-01"}});
    objects.add("sshKeys", {{"sshKeyId", "k1"}, {"name", "deploy"}, {"description", "ci"},
                            {"publicKey", "ssh-ed25519 AAAA"}, {"privateKey", "ssh-private-3"},
                            {"lastUsedAt", nullptr}, {"organizationId", "org1"}});
    // `certificatePath` stands for a value the panel makes itself. The golden leaves it out, as it
    // does the schedule's `appName`, so a document carries only what its writer can choose.
    objects.add("certificates", {{"certificateId", "c1"}, {"name", "wild"}, {"certificateData", kCert},
                                 {"privateKey", "cert-key-4"}, {"autoRenew", false},
                                 {"certificatePath", "panel-made"}});
    // The settings of a notification's type sit in a nested object named after the type. The
    // export lifts them beside the common fields: `slack.channel` becomes `channel`, and
    // `notificationType` becomes `type`. Both `slackId` values are dropped, yet an update has to
    // send that id back.
    objects.add("notifications",
                {{"notificationId", "n1"}, {"name", "ops"}, {"notificationType", "slack"}, {"appDeploy", true},
                 {"appBuildError", true}, {"databaseBackup", false}, {"dokployBackup", false},
                 {"volumeBackup", false}, {"dokployRestart", false}, {"dockerCleanup", false},
                 {"serverThreshold", false}, {"slackId", "sl1"},
                 {"slack", {{"slackId", "sl1"}, {"webhookUrl", "https://hooks.example/T/hook-5"}, {"channel", "#ops"}}},
                 {"telegram", nullptr}});
    // Added after "ops" but exported before it, because the golden lists objects by name.
    // `headers` is an object with a secret inside, and it is hidden whole, header names included.
    objects.add("notifications",
                {{"notificationId", "n2"}, {"name", "hook"}, {"notificationType", "custom"}, {"appDeploy", false},
                 {"appBuildError", true}, {"databaseBackup", true}, {"dokployBackup", false},
                 {"volumeBackup", false}, {"dokployRestart", false}, {"dockerCleanup", false},
                 {"serverThreshold", false}, {"customId", "cu1"},
                 {"custom", {{"customId", "cu1"}, {"endpoint", "https://hook.example/in"},
                             {"headers", {{"Authorization", "Bearer header-6"}}}}}});
    objects.add("gitProviders", {{"gitProviderId", "gp1"}, {"name", "corp-gitlab"}, {"providerType", "gitlab"},
                                 {"gitlab", {{"gitlabId", "gl1"}, {"gitlabUrl", "https://gitlab.example"},
                                             {"applicationId", "app-1"}, {"secret", "gitlab-secret-7"},
                                             {"groupName", "acme"}}}});
    // The github provider exports only its name and type; `githubAppName` is not written. It is
    // also added second and exported first, ahead of "corp-gitlab".
    objects.add("gitProviders", {{"gitProviderId", "gp2"}, {"name", "acme-github"}, {"providerType", "github"},
                                 {"github", {{"githubId", "gh1"}, {"githubAppName", "acme-app"}}}});
    // The null fields `script`, `timezone` and `description` test that an export omits what is
    // unset instead of writing `null`.
    objects.add("schedules", {{"scheduleId", "sc1"}, {"name", "prune images"}, {"scheduleType", "dokploy-server"},
                              {"cronExpression", "0 4 * * *"}, {"shellType", "bash"},
                              {"command", "docker image prune -f"}, {"script", nullptr}, {"enabled", true},
                              {"timezone", nullptr}, {"appName", "panel-made"}, {"organizationId", "org1"},
                              {"createdAt", "2025-01-01"}, {"description", nullptr}});
  }
};

// These are searched for as substrings, so a distinctive part of a longer value is enough:
// "hook-5" ends the Slack webhook URL and "header-6" ends the Authorization header. Each must stay
// unique in the fixture, or a search could match some other field.
const std::vector<std::string> kObjectSecrets = {"dest-secret-1", "reg-pass-2",  "ssh-private-3",
                                                 "cert-key-4",    "hook-5",      "header-6",
                                                 "gitlab-secret-7"};

// Compared byte for byte, so order is part of the contract: keys are sorted at each level and
// lists are sorted by name. `projects` is an empty list because the constructor above adds only
// objects. "!secret" is quoted since a bare `!` would start a YAML tag, and "#ops" since a bare
// `#` after a space would start a comment.
const char* const kGolden = R"(certificates:
  - autoRenew: false
    certificateData: |
      -----BEGIN CERTIFICATE-----
      MIIB
      -----END CERTIFICATE-----
    name: wild
    privateKey: "!secret"
destinations:
  - accessKey: AKIA1
    additionalFlags: []
    bucket: bk
    endpoint: https://s3.example
    name: offsite
    provider: AWS
    region: eu-1
    secretAccessKey: "!secret"
format: 1
gitProviders:
  - name: acme-github
    type: github
  - applicationId: app-1
    gitlabUrl: https://gitlab.example
    groupName: acme
    name: corp-gitlab
    secret: "!secret"
    type: gitlab
notifications:
  - appBuildError: true
    appDeploy: false
    databaseBackup: true
    dockerCleanup: false
    dokployBackup: false
    dokployRestart: false
    endpoint: "!secret"
    headers: "!secret"
    name: hook
    serverThreshold: false
    type: custom
    volumeBackup: false
  - appBuildError: true
    appDeploy: true
    channel: "#ops"
    databaseBackup: false
    dockerCleanup: false
    dokployBackup: false
    dokployRestart: false
    name: ops
    serverThreshold: false
    type: slack
    volumeBackup: false
    webhookUrl: "!secret"
panel:
  version: v0.30.2
projects: []
registries:
  - imagePrefix: acme
    name: ghcr
    password: "!secret"
    registryType: cloud
    registryUrl: ghcr.io
    username: bot
schedules:
  - command: docker image prune -f
    cronExpression: 0 4 * * *
    enabled: true
    name: prune images
    scheduleType: dokploy-server
    shellType: bash
sshKeys:
  - description: ci
    name: deploy
    privateKey: "!secret"
    publicKey: ssh-ed25519 AAAA
)";

// Runs three exports of one unchanged panel. The order matters: the clear export has to come
// before the passphrase is set, because from then on `--with-secrets` seals the values.
TEST(PanelDocument, ExportWritesEveryObjectKindWithSecretsHiddenClearOrSealed) {
  WholePanel f;
  RunResult hidden = f.box.run({"export", "prod"});
  ASSERT_EQ(hidden.status, 0) << hidden.err;
  EXPECT_EQ(hidden.err, "");
  EXPECT_EQ(hidden.out, kGolden);
  EXPECT_EQ(f.box.run({"export", "prod"}).out, hidden.out);  // the same bytes again

  RunResult clear = f.box.run({"export", "prod", "--with-secrets"});
  ASSERT_EQ(clear.status, 0) << clear.err;
  for (const std::string& secret : kObjectSecrets)
    EXPECT_NE(clear.out.find(secret), std::string::npos) << secret;

  // Stays set for the later runs of this box, so the apply below can open what this export sealed.
  f.box.setEnv("VANTOREL_PASSPHRASE", "correct horse");
  RunResult sealed = f.box.run({"export", "prod", "--with-secrets"});
  ASSERT_EQ(sealed.status, 0) << sealed.err;
  // The hidden export is searched again here, so a secret that slipped into the golden text itself
  // would still fail the test.
  for (const std::string& secret : kObjectSecrets) {
    EXPECT_EQ(sealed.out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(hidden.out.find(secret), std::string::npos) << secret;
  }
  // The searches above would also pass if secrets were dropped or written as !secret. This shows
  // that a sealed value stands in their place.
  EXPECT_NE(sealed.out.find("secretAccessKey: enc:"), std::string::npos);
  // A sealed file opens again: applied to its own panel it changes nothing.
  const std::string file = f.box.writeFile("prod.yaml", sealed.out);
  // Sealed values are compared after opening. If one opened to something else, the plan would hold
  // an update instead of "no changes".
  RunResult again = f.box.run({"apply", "prod", file});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, f.heading() + "  no changes\n");
}

// The panel a document is applied to: no objects, no projects.
struct EmptyPanel : fake::PanelFixture {
  fake::ModelPanel projects{panel, "v0.30.2", true};
  fake::ObjectModel objects{panel};

  // The procedures of every change, in order.
  std::vector<std::string> changes() const {
    std::vector<std::string> out;
    // Only POST calls count as changes, so the reads that apply makes while planning stay out of
    // the list. Dropping the five characters of "POST " turns "POST project.create" into
    // "project.create".
    for (const std::string& call : panel.callLog())
      if (call.starts_with("POST "))
        out.push_back(call.substr(5));
    return out;
  }
};

// The backup names its destination, "s3-eu", by name and not by id, so the id can only be known
// once the destination exists. The github provider is there to draw a note, since apply does not
// create that kind.
const char* const kApplied = R"(format: 1
destinations:
  - name: s3-eu
    provider: AWS
    accessKey: AKIA9
    secretAccessKey: new-dest-secret
    bucket: backups
    region: eu-1
    endpoint: https://s3.example
    additionalFlags: []
notifications:
  - name: ops
    type: slack
    appDeploy: true
    appBuildError: true
    databaseBackup: true
    dokployBackup: false
    volumeBackup: false
    dokployRestart: false
    dockerCleanup: false
    serverThreshold: false
    webhookUrl: https://hooks.example/T/new
    channel: "#ops"
gitProviders:
  - name: acme-github
    type: github
projects:
  - name: shop
    environments:
      - name: production
        services:
          - name: db
            kind: postgres
            databaseName: shop
            databaseUser: shop
            databasePassword: pg-pass
            dockerImage: postgres:16
            backups:
              - destination: s3-eu
                prefix: shop
                schedule: 0 3 * * *
                keepLatestCount: 7
                enabled: true
                database: shop
)";

// Takes one document through four runs on the same panel: a dry run as text, a dry run as JSON,
// the real apply, then a repeat. The dry runs must leave the panel empty, or the real apply would
// have less to create and the order checks would mean little.
TEST(PanelDocument, ApplyMakesObjectsBeforeTheProjectsThatNameThemThenSaysNoChanges) {
  EmptyPanel f;
  const std::string file = f.box.writeFile("panel.yaml", kApplied);
  RunResult dry = f.box.run({"apply", "prod", file, "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  // The plan counts five: destination and notification, then project, environment and postgres.
  // The note is not counted, and the backup gets no line of its own, although applying creates it.
  EXPECT_EQ(dry.out, f.heading() +
                         "  note: git provider \"acme-github\" is a github app: it is made in the panel's web page, "
                         "not here\n"
                         "  + create destination s3-eu\n"
                         "  + create notification ops\n"
                         "  project shop:\n"
                         "    + create project shop\n"
                         "    + create environment production\n"
                         "    + create postgres production/db\n"
                         "  plan: 5 to create, 0 to change, 0 to remove\n");
  EXPECT_TRUE(f.changes().empty());
  RunResult records = f.box.run({"apply", "prod", file, "--dry-run", "--json"});
  ASSERT_EQ(records.status, 0) << records.err;
  std::vector<std::string> planned;
  // A note has an empty `service`, which is why its joined text has two spaces after "note". The
  // JSON records carry the project in the service name, as in "shop:production/db", where the text
  // plan uses a heading.
  for (const json& record : json::parse(records.out))
    planned.push_back(record["action"].get<std::string>() + " " + record["service"].get<std::string>() + " " +
                      record["result"].get<std::string>());
  EXPECT_EQ(planned, std::vector<std::string>({"note  git provider \"acme-github\" is a github app: it is made in "
                                               "the panel's web page, not here",
                                               "create destination s3-eu planned",
                                               "create notification ops planned",
                                               "create project shop planned",
                                               "create shop:environment production planned",
                                               "create shop:production/db planned"}));
  EXPECT_TRUE(f.changes().empty());

  RunResult r = f.box.run({"apply", "prod", file});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const std::vector<std::string> changes = f.changes();
  // Gives the index of the first call to `proc`, or `changes.size()` if there was none, so a
  // missing call ranks after all the real ones.
  auto at = [&](const std::string& proc) {
    return std::find(changes.begin(), changes.end(), proc) - changes.begin();
  };
  // Stops the test if no destination was made, since the lines below index the first one. The cast
  // is needed because `at` returns a signed difference while `size()` is unsigned.
  ASSERT_LT(at("destination.create"), static_cast<long>(changes.size()));
  EXPECT_LT(at("destination.create"), at("project.create"));
  EXPECT_LT(at("notification.createSlack"), at("project.create"));
  const json destination = f.objects.all("destinations")[0];
  EXPECT_EQ(destination["secretAccessKey"], "new-dest-secret");
  // The document held only the name "s3-eu". The id sent here has to be the one the panel gave out
  // during this same run, which is why destinations go before projects.
  const json backups = f.panel.calls("backup.create").at(0).bodyJSON();
  EXPECT_EQ(backups["destinationId"], destination["destinationId"]);  // the one just made

  // The note is printed again because the github provider is still not on the panel. The rest must
  // match what was read back, secrets and the backup included, or changes would be planned.
  RunResult second = f.box.run({"apply", "prod", file});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, f.heading() +
                            "  note: git provider \"acme-github\" is a github app: it is made in the panel's web "
                            "page, not here\n"
                            "  no changes\n");
}

// Edits an export as text in three ways, then applies the same file twice, first without and then
// with `--prune`. The export hides its secrets, so the test also shows that a !secret on an
// existing object is no difference.
TEST(PanelDocument, UpdatesWhatDiffersAndRemovesOnlyWithPrune) {
  WholePanel f;
  const std::string text = f.box.run({"export", "prod"}).out;
  std::string edited = text;
  // 15 is the length of `channel: "#ops"`, quotes included. If the export quoted the value
  // differently, `find` would return npos and `replace` would throw.
  edited.replace(edited.find("channel: \"#ops\""), 15, "channel: \"#alerts\"");
  // No registry in the document; its SSH keys not listed at all.
  const size_t registries = edited.find("registries:");
  // Relies on sorted keys: `schedules:` directly follows the registries, so the cut removes just
  // that section. An empty list says the panel should have no registries, which is different from
  // leaving the key out.
  edited.replace(registries, edited.find("schedules:") - registries, "registries: []\n");
  // Erases to the end of the text, which is right only while `sshKeys` is the last key of the
  // export.
  edited.erase(edited.find("sshKeys:"));
  const std::string file = f.box.writeFile("edited.yaml", edited);

  RunResult kept = f.box.run({"apply", "prod", file, "--yes"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  // The line names only the changed field. The registry missing from the document is not counted
  // under "to remove", because `--prune` was not given.
  EXPECT_NE(kept.out.find("  ~ update notification ops: channel\n  plan: 0 to create, 1 to change, 0 to remove\n"),
            std::string::npos)
      << kept.out;
  // An update carries unchanged fields as well as the new channel, so the hidden webhook has to be
  // filled in from the panel; sending the literal "!secret" would overwrite it. Both ids are
  // needed: n1 for the notification and sl1 for its Slack settings.
  const json update = f.panel.calls("notification.updateSlack").at(0).bodyJSON();
  EXPECT_EQ(update["channel"], "#alerts");
  EXPECT_EQ(update["webhookUrl"], "https://hooks.example/T/hook-5");  // hidden: the panel's own
  EXPECT_EQ(update["notificationId"], "n1");
  EXPECT_EQ(update["slackId"], "sl1");
  EXPECT_EQ(f.objects.all("registries").size(), 1u);

  // The channel was updated by the run before, so what remains for this one is the registry's
  // removal.
  RunResult pruned = f.box.run({"apply", "prod", file, "--prune"});
  ASSERT_EQ(pruned.status, 0) << pruned.err;
  EXPECT_NE(pruned.out.find("  - remove registry ghcr\n"), std::string::npos) << pruned.out;
  EXPECT_EQ(f.objects.all("registries").size(), 0u);
  EXPECT_EQ(f.panel.calls("registry.remove").at(0).bodyJSON(), json({{"registryId", "r1"}}));
  // A kind the document leaves out may be one its panel could not read.
  EXPECT_EQ(f.objects.all("sshKeys").size(), 1u);
  EXPECT_TRUE(f.panel.calls("sshKey.remove").empty());
}

// Each case must fail with status 1 before a single POST is made. An empty `err` marks the case
// run with `--project`, whose message goes to stderr; the others print their error under the
// heading on stdout.
TEST(PanelDocument, RefusalsBeforeAnyChange) {
  struct Case {
    std::string name, document, err;
  };
  const std::vector<Case> cases = {
      {"a new object's hidden secret",
       "format: 1\nprojects: []\ndestinations:\n  - name: s3-eu\n    accessKey: A\n    secretAccessKey: \"!secret\"\n",
       "error: destination \"s3-eu\": secretAccessKey is !secret and the panel holds none\n"},
      {"two objects of one name",
       "format: 1\nprojects: []\nsshKeys:\n  - name: deploy\n    publicKey: a\n  - name: deploy\n    publicKey: b\n",
       "error: sshKeys in the document: several are named \"deploy\": rename all but one\n"},
      {"a project document's option",
       "format: 1\nprojects: []\n", ""},
  };
  for (const Case& c : cases) {
    // A fresh panel for each case keeps the call log separate. It also holds no "s3-eu", so the
    // first case's !secret has no stored value to stand for, unlike the hidden webhook in the
    // update test.
    EmptyPanel f;
    const std::string file = f.box.writeFile("p.yaml", c.document);
    if (c.err.empty()) {
      RunResult r = f.box.run({"apply", "prod", file, "--project", "x"});
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_NE(r.err.find("--project is for a project's document"), std::string::npos) << c.name << r.err;
    } else {
      RunResult r = f.box.run({"apply", "prod", file});
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_EQ(r.out, f.heading() + "  " + c.err) << c.name;
    }
    EXPECT_TRUE(f.changes().empty()) << c.name;
  }
}

TEST(PanelDocument, ARegistryWhoseLogInIsRefusedIsThatObjectsError) {
  EmptyPanel f;
  // Set after the fixture is built, so this answer replaces the object model's own for
  // `registry.create`, and the other procedures keep working.
  f.panel.on("registry.create",
             fake::status(400, R"({"message":"Error logging in to registry: unauthorized: incorrect username or )"
                               R"(password"})"));
  // The document has two steps, the registry and then the schedule. The failure comes at the
  // first, so the summary reads "0 of 2 steps done" and the schedule is not attempted.
  const std::string file = f.box.writeFile(
      "panel.yaml",
      "format: 1\nprojects: []\nregistries:\n  - name: ghcr\n    registryType: cloud\n    registryUrl: ghcr.io\n"
      "    username: bot\n    password: wrong\nschedules:\n  - name: nightly\n    scheduleType: dokploy-server\n"
      "    cronExpression: 0 2 * * *\n    command: echo hi\n");
  RunResult r = f.box.run({"apply", "prod", file, "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  error: registry ghcr: 400 Bad Request: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Error logging in to registry: unauthorized"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" (0 of 2 steps done; apply again to finish)\n"), std::string::npos) << r.out;
  // The password in the document is "wrong", a word that the panel's message ("incorrect username
  // or password") does not contain. Finding it in the output would mean that the password was
  // printed.
  EXPECT_EQ(r.out.find("wrong"), std::string::npos);
  EXPECT_TRUE(f.panel.calls("schedule.create").empty());  // after the registry, not made
}

TEST(PanelDocument, WhatThePanelLacksIsNotedAndNeverSent) {
  EmptyPanel f;
  // This 404 says that the procedure itself does not exist, which is read as a panel without that
  // kind. Export and apply then go on and add a note instead of failing.
  f.panel.on("notification.all", fake::status(404, R"({"message":"No procedure found on path"})"));
  // An older panel's destination: no additional flags.
  f.objects.add("destinations", {{"destinationId", "old1"}, {"name", "old"}, {"provider", "AWS"}, {"accessKey", "A"},
                                 {"secretAccessKey", "s"}, {"bucket", "b"}, {"region", "r"}, {"endpoint", "e"}});
  RunResult exported = f.box.run({"export", "prod"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_NE(exported.err.find("note: prod: the panel has no notifications (notification.all: "), std::string::npos)
      << exported.err;
  // The key is left out, not written as an empty list. An empty list would ask a later `--prune`
  // to remove that kind's objects, while a missing key leaves them alone.
  EXPECT_EQ(exported.out.find("notifications:"), std::string::npos);

  const std::string file = f.box.writeFile("panel.yaml", kApplied);
  RunResult r = f.box.run({"apply", "prod", file, "--yes"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("  note: the panel has no notifications: left out\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  note: destination s3-eu additionalFlags left out: the panel does not know it\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(f.panel.calls("notification.createSlack").empty());
  // The unknown field is dropped from the request while the rest of the destination is still sent,
  // which the bucket check confirms.
  const json made = f.panel.calls("destination.create").at(0).bodyJSON();
  EXPECT_FALSE(made.contains("additionalFlags")) << made.dump();
  EXPECT_EQ(made["bucket"], "backups");
}

TEST(PanelDocument, AServiceRemovedWhileThePanelIsReadIsLeftOutWithANote) {
  EmptyPanel f;
  // Builds the project through apply itself, so that the panel lists a postgres service for the
  // export to read.
  ASSERT_EQ(f.box.run({"apply", "prod", f.box.writeFile("panel.yaml", kApplied), "--yes"}).status, 0);
  // The project still lists the service but reading it now fails, as when it is deleted between
  // the two calls. The NOT_FOUND code marks one missing object, unlike the "No procedure found"
  // answer above, which stands for a whole kind.
  f.panel.on("postgres.one", fake::status(404, R"({"message":"Postgres not found","code":"NOT_FOUND"})"));
  RunResult r = f.box.run({"export", "prod"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The message is checked in two pieces, which leaves the text between them, after "postgres ",
  // unchecked.
  EXPECT_NE(r.err.find("note: prod: postgres "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" of project \"shop\" was removed while it was read: left out\n"), std::string::npos) << r.err;
  // Only the service is dropped. Its environment stays, with an empty list.
  EXPECT_NE(r.out.find("        name: production\n        services: []\n"), std::string::npos) << r.out;
}

// Makes two files that differ in three known places, then compares file with file and panel with
// file. No passphrase is set, so the secrets are in clear text and can be edited.
TEST(PanelDocument, DiffComparesObjectsByKindAndNameWithoutShowingSecrets) {
  WholePanel f;
  const std::string before = f.box.run({"export", "prod", "--with-secrets"}).out;
  std::string after = before;
  // Both lengths are 10, for "bucket: bk" and "reg-pass-2". The replacements must keep the YAML
  // valid, since the result is parsed as a document.
  after.replace(after.find("bucket: bk"), 10, "bucket: bk2");
  after.replace(after.find("reg-pass-2"), 10, "reg-pass-9");
  // Removes the whole key entry, private key included. 28 is the length of "publicKey: ssh-ed25519
  // AAAA" with its newline. What is left is `sshKeys:` with nothing under it, which diff treats as
  // holding no keys.
  after.erase(after.find("  - description: ci"), after.find("publicKey: ssh-ed25519 AAAA\n") + 28 -
                                                           after.find("  - description: ci"));
  const std::string a = f.box.writeFile("a.yaml", before);
  const std::string b = f.box.writeFile("b.yaml", after);
  // The first argument is the old side: "bk" turns into "bk2", and a key found only in the first
  // file is shown with "-". Status 1 means that differences were found.
  RunResult files = f.box.run({"diff", a, b});
  EXPECT_EQ(files.status, 1) << files.err;
  EXPECT_EQ(files.out,
            "~ destination offsite: bucket \"bk\" -> \"bk2\"\n"
            "~ registry ghcr: password \"reg-pass-2\" -> \"reg-pass-9\"\n"
            "- ssh key deploy\n");

  // Against the panel itself, a secret's change is named, never shown.
  RunResult panel = f.box.run({"diff", "prod", b});
  EXPECT_EQ(panel.status, 1) << panel.err;
  EXPECT_EQ(panel.out,
            "~ destination offsite: bucket \"bk\" -> \"bk2\"\n"
            "~ registry ghcr: password value differs\n"
            "- ssh key deploy\n");
  // The unedited file matches the panel, so secrets are compared by their real values and "value
  // differs" above is a true finding, not a default for hidden fields.
  EXPECT_EQ(f.box.run({"diff", "prod", a}).out, "no differences\n");
  // A document with `project:` describes one project and cannot be matched against a whole panel.
  // Status 2 keeps this refusal apart from the 1 that reports differences.
  RunResult mixed = f.box.run({"diff", "prod", f.box.writeFile("one.yaml", "format: 1\nproject:\n  name: x\n")});
  EXPECT_EQ(mixed.status, 2);
  EXPECT_NE(mixed.err.find("whole panel with a whole panel"), std::string::npos) << mixed.err;
}

}  // namespace
