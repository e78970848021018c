// dbbackup restore, backup restore and volume restores: a file of a backup
// destination written back into a database, the panel itself or a volume by
// the panel, whose log is shown as it comes.
#include <algorithm>

#include "commands/backup_steps.h"
#include "commands/commands.h"
#include "commands/log_output.h"
#include "commands/volume_backups.h"
#include "panel/api_client.h"
#include "panel/catalogue.h"
#include "panel/destinations.h"
#include "panel/subscription.h"
#include "panel/version.h"
#include "storage/newest.h"
#include "util/dry_run.h"
#include "util/interrupt.h"
#include "util/question.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

const char* const kDatabaseRestore = "backup.restoreBackupWithLogs";
const char* const kVolumeRestore = "volumeBackups.restoreVolumeBackupWithLogs";

// What sets one kind of restore apart: where the backups of what it
// overwrites are configured, where their files lie, what the panel is asked
// and how its log ends. `restoreWith` does the rest.
struct RestoreKind {
  std::string procedure;
  std::string target;    // what is overwritten: "shop/db", "the web server"
  std::string replaces;  // what the question says is lost: "its data"
  std::vector<json> configs;  // the backup configurations of what is overwritten
  // Where the files of backup configuration `config` lie (null: none is on
  // the destination).
  std::function<std::vector<std::string>(const json& config)> prefixes;
  // The panel's input for `config` (null as above) but the file and the
  // destination; fails when it lacks what the restore needs.
  std::function<Result<json>(const json& config)> input;
  std::string fileMember;             // the input's member that names the file
  std::string success;                // the line that says the restore is complete
  std::vector<std::string> failures;  // how a line that says it failed starts
  std::vector<std::string> secrets;   // values never shown, whatever line holds them
  // What the panel cannot do when it refuses ("restoring libsql"); "" when a
  // refusal is only that.
  std::string refusalMeans;
};

// A restore of `kind` as it is carried out: the file, its destination, the
// whole input.
struct Restore {
  const RestoreKind& kind;
  std::string file;  // the key of the file in the destination's bucket
  json dest;         // the destination record
  json input;
  std::vector<std::string> secrets;
};

// The newest file of destination `dest` under one of `prefixes` (the
// panel's layouts differ between versions).
Result<std::string> newestFile(const json& dest, const std::vector<std::string>& prefixes) {
  auto [client, failed] = destClient(dest);
  if (failed)
    return {"", failed};
  const std::string bucket = str(member(dest, "bucket"));
  ObjectEntry best;
  Err lastMissing;
  for (const std::string& prefix : prefixes) {
    auto [entry, missing] = newest(*client, bucket, prefix, Instant{}, Wait::No);
    if (missing) {
      lastMissing = missing;
      continue;
    }
    if (best.key.empty() || entry.lastModified.millis > best.lastModified.millis)
      best = entry;
  }
  if (best.key.empty())
    return {"", withoutSecrets(lastMissing, dest)};
  return {best.key, Err()};
}

// The file that --file names: a key as given, or "latest", the newest one
// under `prefixes` of `dest`. The whole bucket ("") is never looked
// through: its newest file may be anything's.
Result<std::string> chosenFile(const Options& f, const json& dest, std::vector<std::string> prefixes) {
  const std::string file = f.text("file");
  if (file.empty())
    return {"", Err("pass --file KEY (a file of the destination) or --file latest")};
  if (file != "latest")
    return {file, Err()};
  prefixes.erase(std::remove(prefixes.begin(), prefixes.end(), ""), prefixes.end());
  if (prefixes.empty())
    return {"", Err("no backup of it is configured, so there is no prefix to look under: pass --file KEY")};
  return newestFile(dest, prefixes);
}

// The backup configuration of `configs` on destination `destinationId`;
// null when none.
json configOn(const std::vector<json>& configs, const std::string& destinationId) {
  for (const json& config : configs)
    if (str(member(config, "destinationId")) == destinationId)
      return config;
  return json();
}

// The destination that --dest names, else the one of the first of
// `configs`, else the panel's first.
Result<json> restoreDest(const Panel& panel, const Options& f, const std::vector<json>& configs) {
  if (f.has("dest"))
    return pickDest(panel, f.text("dest"));
  if (!configs.empty())
    return pickDest(panel, str(member(configs.front(), "destinationId")));
  return pickDest(panel, "");
}

// The values of the members of `record` (and of the objects in it) whose
// names say they hold a password, added to `secrets`.
void addSecrets(std::vector<std::string>& secrets, const json& record) {
  if (!record.is_object())
    return;
  for (const auto& [name, value] : record.items()) {
    if (value.is_object())
      addSecrets(secrets, value);
    else if (value.is_string() && lower(name).find("password") != std::string::npos)
      secrets.push_back(value.get<std::string>());
  }
}

// "WHAT is not supported by this panel version (VERSION)".
Err unsupported(const Panel& panel, const std::string& what) {
  return Err(what + " is not supported by this panel version (" + versionText(panel) + ")");
}

// Why the panel's error `ending` is the end of `restore`.
Err refusedBy(const Panel& panel, const Restore& restore, const SubscriptionEnd& ending) {
  if (ending.kind == SubscriptionEnd::Kind::NoProcedure)
    return unsupported(panel, restore.kind.procedure);
  if (!restore.kind.refusalMeans.empty())
    return unsupported(panel, restore.kind.refusalMeans);
  return Err("the panel refused the restore: " + withoutSecrets(ending.error, restore.secrets));
}

// Whether `line` says the restore failed.
bool failureLine(const RestoreKind& kind, const std::string& line) {
  for (const std::string& start : kind.failures)
    if (line.rfind(start, 0) == 0)
      return true;
  return false;
}

// Ask before `restore` overwrites what it names: --yes asks nothing; so does
// a dry run, which changes nothing; without a terminal it stops.
Err confirmed(const Panel& panel, const Restore& restore, const Options& f) {
  if (f.has("yes") || dryRun())
    return Err();
  const RestoreKind& kind = restore.kind;
  const std::string question = "restore " + kind.target + " of " + panel.Name + " from " + restore.file +
                               "? this replaces " + kind.replaces + " [y/N] ";
  switch (askYesNo(visible(question))) {
    case Answer::Yes:
      return Err();
    case Answer::No:
      return Err("not confirmed; nothing was restored");
    case Answer::NoTerminal:
      break;
  }
  return Err("a restore replaces " + kind.replaces + ": pass --yes to restore without a terminal to ask on");
}

// Carry out `restore` on `panel`, each line of its log shown as it comes.
// Fails when the panel reports a failure, refuses, or ends without saying
// that the restore is complete.
Err run(const Panel& panel, const Restore& restore, const Options& f, Report& out) {
  const RestoreKind& kind = restore.kind;
  if (Err no = confirmed(panel, restore, f))
    return no;
  if (dryRun()) {
    wouldDo("restore " + kind.target + " from " + restore.file + " of destination " +
            str(member(restore.dest, "name")) + " (" + kind.procedure + ")");
    return Err();
  }
  bool succeeded = false;
  std::string failedWith;
  InterruptScope interrupts;  // Ctrl-C ends the reading of the log, not the panel's restore
  auto streamed = subscribe(panel, kind.procedure, restore.input, [&](const json& value) {
    // A chunk may hold several lines.
    std::vector<std::string> lines = splitLines(str(value));
    if (lines.size() > 1 && lines.back().empty())
      lines.pop_back();  // the end of the last line, not a line of its own
    for (const std::string& line : lines) {
      const std::string shown = withoutSecrets(line, restore.secrets);
      showLogLine(out, panel.Name, "", shown);
      if (line == kind.success)
        succeeded = true;
      else if (failedWith.empty() && failureLine(kind, line))
        failedWith = shown;
    }
    // An older panel never ends the stream: the restore is over at its
    // verdict.
    return succeeded || !failedWith.empty();
  });
  if (streamed.err)
    return withoutSecrets(streamed.err, restore.dest);
  const SubscriptionEnd& ending = streamed.value;
  if (ending.kind == SubscriptionEnd::Kind::Interrupted)
    return Err::interrupted("interrupted: the panel's restore may go on by itself; its log is in the panel");
  if (ending.kind == SubscriptionEnd::Kind::NoProcedure || ending.kind == SubscriptionEnd::Kind::Refused)
    return refusedBy(panel, restore, ending);
  if (!failedWith.empty())
    return Err("the restore of " + kind.target + " failed: " + failedWith);
  if (!succeeded)
    return Err("the panel's restore log ended without saying that the restore of " + kind.target + " completed");
  out.done("restored " + kind.target + " from " + restore.file);
  return Err();
}

// Restore what `kind` describes: the destination (--dest, else that of its
// first backup), the backup configuration there, the input, the file
// (--file), then the question and the panel's log.
Err restoreWith(const Panel& panel, const RestoreKind& kind, const Options& f, Report& out) {
  auto [dest, noDest] = restoreDest(panel, f, kind.configs);
  if (noDest)
    return noDest;
  const json config = configOn(kind.configs, str(member(dest, "destinationId")));
  auto [input, lacking] = kind.input(config);
  if (lacking)
    return lacking;
  auto [file, missing] = chosenFile(f, dest, kind.prefixes(config));
  if (missing)
    return missing;
  input[kind.fileMember] = file;
  input["destinationId"] = member(dest, "destinationId");
  Restore restore{kind, file, dest, input, kind.secrets};
  addSecrets(restore.secrets, input);
  restore.secrets.push_back(str(member(dest, "secretAccessKey")));
  restore.secrets.push_back(panel.APIKey);
  return run(panel, restore, f, out);
}

// A database restore of `target` in the panel's log.
RestoreKind databaseRestore(const std::string& target) {
  RestoreKind kind;
  kind.procedure = kDatabaseRestore;
  kind.target = target;
  kind.replaces = "its data";
  kind.fileMember = "backupFile";
  kind.success = "Restore completed successfully!";
  kind.failures = {"Error:"};
  return kind;
}

const std::vector<std::string>& restorableKinds() {
  static const std::vector<std::string> kinds = {"postgres", "mysql", "mariadb", "mongo", "libsql"};
  return kinds;
}

bool restorable(const std::string& kind) {
  const auto& kinds = restorableKinds();
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The restore of service `compose` (--service) of compose stack `stack`
// (its record `detail`) from a file of its compose backup, as that backup
// names it.
Result<RestoreKind> composeRestore(const svc& stack, const json& detail, const Options& f) {
  const std::string service = f.text("service");
  const std::string ref = stack.Project + "/" + stack.Name;
  if (service.empty())
    return {{}, Err(ref + " is a compose stack: pass --service S, the service that holds the database")};
  RestoreKind kind = databaseRestore(ref + " service " + service);
  for (const json& config : list(member(detail, "backups")))
    if (str(member(config, "serviceName")) == service)
      kind.configs.push_back(config);
  kind.prefixes = [](const json& config) {
    return config.is_null() ? std::vector<std::string>() : filePrefixesOf(config);
  };
  kind.input = [&f, stack, service, ref](const json& config) -> Result<json> {
    const std::string type = f.textOr("type", str(member(config, "databaseType")));
    if (type.empty())
      return {json(), Err("no backup of service " + service + " of " + ref +
                          " names its database kind: pass --type postgres|mysql|mariadb|mongo")};
    if (type == "libsql" || type == "web-server" || !restorable(type))
      return {json(), Err("--type must be postgres, mysql, mariadb or mongo (got " + quote(type) + ")")};
    const std::string database = f.textOr("database", str(member(config, "database")));
    if (database.empty())
      return {json(), Err("pass --database DB: no backup of service " + service + " names its database")};
    json metadata = member(config, "metadata").is_object() ? member(config, "metadata") : json::object();
    metadata["serviceName"] = service;
    return {json{{"databaseId", stack.ID},
                 {"databaseType", type},
                 {"backupType", "compose"},
                 {"databaseName", database},
                 {"metadata", metadata}},
            Err()};
  };
  return {kind, Err()};
}

// The restore of database service `service` (its record `detail`), named
// `ref`.
RestoreKind serviceRestore(const svc& service, const json& detail, const std::string& ref, const Options& f) {
  RestoreKind kind = databaseRestore(service.Project + "/" + service.Name);
  kind.configs = list(member(detail, "backups"));
  kind.prefixes = [service](const json& config) {
    return filePrefixesOf(config.is_null() ? json{{"prefix", service.Name}, {"appName", service.AppName}} : config);
  };
  kind.input = [&f, service, detail, ref](const json& config) -> Result<json> {
    // The database the service names; a libsql file is named as the
    // panel's own page names it.
    std::string database = f.text("database");
    if (database.empty())
      database = str(member(detail, "databaseName"));
    if (database.empty())
      database = str(member(config, "database"));
    if (database.empty() && service.Kind == "libsql")
      database = "iku.db";
    if (database.empty())
      return {json(), Err("pass --database DB: " + ref + " names no database of its own")};
    return {json{{"databaseId", service.ID},
                 {"databaseType", service.Kind},
                 {"backupType", "database"},
                 {"databaseName", database},
                 {"metadata", json::object()}},
            Err()};
  };
  addSecrets(kind.secrets, detail);
  // Panels from before libsql refuse the kind in their input check.
  if (service.Kind == "libsql")
    kind.refusalMeans = "restoring libsql";
  return kind;
}

}  // namespace

Err restoreDatabaseBackup(const Panel& panel, const std::string& ref, const Options& f, Report& out) {
  auto [service, err] = resolve(panel, ref, f.text("env"));
  if (err)
    return err;
  if (service.Kind != "compose" && !restorable(service.Kind))
    return Err(ref + " has kind " + quote(service.Kind) +
               "; restores support postgres/mysql/mariadb/mongo/libsql and compose stacks");
  auto [detail, unread] = serviceRecord(panel, service);
  if (unread)
    return unread;
  if (service.Kind != "compose")
    return restoreWith(panel, serviceRestore(service, detail, ref, f), f, out);
  auto [kind, unfit] = composeRestore(service, detail, f);
  if (unfit)
    return unfit;
  return restoreWith(panel, kind, f, out);
}

Err restoreWebServerBackup(const Panel& panel, const Options& f, Report& out) {
  RestoreKind kind = databaseRestore("the web server");
  kind.replaces = "the panel's data";
  json answer;
  if (!get(panel, "user.getBackups", json::object(), &answer))
    for (const json& config : list(member(answer, "backups")))
      if (str(member(config, "databaseType")) == "web-server")
        kind.configs.push_back(config);
  kind.prefixes = [](const json& config) {
    return filePrefixesOf(config.is_null() ? json{{"prefix", "dokploy-web-server"}} : config);
  };
  kind.input = [](const json&) -> Result<json> {
    return {json{{"databaseId", ""},
                 {"databaseType", "web-server"},
                 {"backupType", "database"},
                 {"databaseName", "dokploy"},
                 {"metadata", json::object()}},
            Err()};
  };
  return restoreWith(panel, kind, f, out);
}

Err restoreVolumeBackup(const Panel& panel, const std::string& ref, const Options& f, Report& out) {
  const std::string volume = f.text("volume");
  if (volume.empty())
    return Err("pass --volume V, the volume to restore");
  // Not a structured binding: the lambdas below capture the service.
  const Result<svc> volumed = volumedService(panel, ref, f, "volume restores support application and compose");
  if (volumed.err)
    return volumed.err;
  const svc& service = volumed.value;
  auto [backups, unlisted] = volumeBackupsOf(panel, service);
  if (unlisted)
    return unlisted;
  RestoreKind kind;
  kind.procedure = kVolumeRestore;
  kind.target = "volume " + volume + " of " + service.Project + "/" + service.Name;
  kind.replaces = "the volume's data";
  kind.fileMember = "backupFileName";
  kind.success = "\u2705 Volume restore completed successfully!";
  kind.failures = {"\u274c Volume restore failed!", "Error:"};
  for (const json& config : backups)
    if (str(member(config, "volumeName")) == volume)
      kind.configs.push_back(config);
  kind.prefixes = [service, volume](const json& config) {
    if (config.is_null())
      return std::vector<std::string>();
    return volumeFilePrefixes(config, service.AppName, service.Kind, volume);
  };
  kind.input = [service, volume](const json&) -> Result<json> {
    json input = {{"volumeName", volume}, {"id", service.ID}, {"serviceType", service.Kind}};
    const std::string serverId = str(member(service.Raw, "serverId"));
    if (!serverId.empty())
      input["serverId"] = serverId;
    return {input, Err()};
  };
  return restoreWith(panel, kind, f, out);
}

}  // namespace vantorel
