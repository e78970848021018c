// dbbackup restore, backup restore and volume restores: a file of a backup
// destination written back into a database, the panel itself or a volume by
// the panel, whose log is shown as it comes.
#include <regex>

#include "commands/backup_steps.h"
#include "commands/commands.h"
#include "commands/log_output.h"
#include "panel/api_client.h"
#include "panel/catalogue.h"
#include "panel/destinations.h"
#include "panel/subscription.h"
#include "storage/newest.h"
#include "util/dry_run.h"
#include "util/question.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

const char* const kDatabaseRestore = "backup.restoreBackupWithLogs";
const char* const kVolumeRestore = "volumeBackups.restoreVolumeBackupWithLogs";

// One restore as it is asked of the panel and of the person.
struct Restore {
  std::string procedure;
  json input;
  std::string target;    // what is overwritten: "shop/db", "the web server"
  std::string replaces;  // what the question says is lost: "its data"
  std::string file;      // the key of the file in the destination's bucket
  json dest;             // the destination record
  std::string success;   // the line that says the restore is complete
  std::vector<std::string> failures;  // how a line that says it failed starts
  std::vector<std::string> secrets;   // values never shown, whatever line holds them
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
// under `prefixes` of `dest`.
Result<std::string> chosenFile(const Options& f, const json& dest, const std::vector<std::string>& prefixes) {
  const std::string file = f.text("file");
  if (file.empty())
    return {"", Err("pass --file KEY (a file of the destination) or --file latest")};
  if (file != "latest")
    return {file, Err()};
  if (prefixes.empty())
    return {"", Err("no backup of it is configured, so there is no prefix to look under: pass --file KEY")};
  return newestFile(dest, prefixes);
}

// The candidate prefixes of the files of backup configuration `config`:
// under its appName first (as newer panels store them), then its prefix
// alone (as older ones do). `tail` ends each.
std::vector<std::string> prefixesOf(const json& config, const std::string& appName, const std::string& tail = "") {
  const std::string prefix = keyPrefix(str(member(config, "prefix")));
  std::vector<std::string> found;
  if (!appName.empty())
    found.push_back(appName + "/" + prefix + tail);
  if (!prefix.empty() || tail.size())
    found.push_back(prefix + tail);
  return found;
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

// `line` with every value of `secrets`, the value of every command-line
// flag that names a secret (--s3-secret-access-key=..., --password ...) and
// of every variable that does (PGPASSWORD=...), written as "***".
std::string masked(std::string line, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.size() < 4)
      continue;  // too short to tell from ordinary words
    for (size_t at = line.find(secret); at != std::string::npos; at = line.find(secret, at + 3))
      line.replace(at, secret.size(), "***");
  }
  static const std::regex flag(R"((--?[A-Za-z0-9_-]*(secret|password|passwd|token|pass)[A-Za-z0-9_-]*)(=|\s+)("[^"]*"|'[^']*'|[^\s"']+))",
                               std::regex::icase);
  // And a variable set on the command line (PGPASSWORD=..., MYSQL_ROOT_PASSWORD=...).
  static const std::regex variable(R"(\b([A-Za-z_]*(PASSWORD|SECRET|TOKEN)[A-Za-z_]*=)("[^"]*"|'[^']*'|[^\s"']+))",
                                   std::regex::icase);
  return std::regex_replace(std::regex_replace(line, flag, "$1$3***"), variable, "$1***");
}

// Why the panel's error `ending` is the end of this restore.
Err refusedBy(const Panel& panel, const Restore& restore, const SubscriptionEnd& ending) {
  if (ending.code == "NOT_FOUND" || ending.error.find("No procedure found") != std::string::npos) {
    json version;
    std::string named = "unknown";
    if (!get(panel, "settings.getDokployVersion", json::object(), &version) && !str(version).empty())
      named = str(version);
    return Err(restore.procedure + " is not supported by this panel version (" + named + ")");
  }
  return Err("the panel refused the restore: " + masked(ending.error, restore.secrets));
}

// Whether `line` says the restore failed.
bool failureLine(const Restore& restore, const std::string& line) {
  for (const std::string& start : restore.failures)
    if (line.rfind(start, 0) == 0)
      return true;
  return false;
}

// Ask before `restore` overwrites what it names: --yes asks nothing; so does
// a dry run, which changes nothing; without a terminal it stops.
Err confirmed(const Panel& panel, const Restore& restore, const Options& f) {
  if (f.has("yes") || dryRun())
    return Err();
  const std::string question = "restore " + restore.target + " of " + panel.Name + " from " + restore.file +
                               "? this replaces " + restore.replaces + " [y/N] ";
  switch (askYesNo(visible(question))) {
    case Answer::Yes:
      return Err();
    case Answer::No:
      return Err("not confirmed; nothing was restored");
    case Answer::NoTerminal:
      break;
  }
  return Err("a restore replaces " + restore.replaces + ": pass --yes to restore without a terminal to ask on");
}

// Carry out `restore` on `panel`, each line of its log shown as it comes.
// Fails when the panel reports a failure, refuses, or ends without saying
// that the restore is complete.
Err run(const Panel& panel, Restore restore, const Options& f, Report& out) {
  restore.secrets.push_back(str(member(restore.dest, "secretAccessKey")));
  restore.secrets.push_back(panel.APIKey);
  if (Err no = confirmed(panel, restore, f))
    return no;
  if (dryRun()) {
    wouldDo("restore " + restore.target + " from " + restore.file + " of destination " +
            str(member(restore.dest, "name")) + " (" + restore.procedure + ")");
    return Err();
  }
  bool succeeded = false;
  std::string failedWith;
  auto streamed = subscribe(panel, restore.procedure, restore.input, [&](const json& value) {
    // A chunk may hold several lines.
    std::vector<std::string> lines = splitLines(str(value));
    if (lines.size() > 1 && lines.back().empty())
      lines.pop_back();  // the end of the last line, not a line of its own
    for (const std::string& line : lines) {
      const std::string shown = masked(line, restore.secrets);
      showLogLine(out, panel.Name, "", shown);
      if (line == restore.success)
        succeeded = true;
      else if (failedWith.empty() && failureLine(restore, line))
        failedWith = shown;
    }
    // An older panel never ends the stream: the restore is over at its
    // verdict.
    return succeeded || !failedWith.empty();
  });
  if (streamed.err)
    return withoutSecrets(streamed.err, restore.dest);
  const SubscriptionEnd& ending = streamed.value;
  if (!ending.error.empty())
    return refusedBy(panel, restore, ending);
  if (!failedWith.empty())
    return Err("the restore of " + restore.target + " failed: " + failedWith);
  if (!succeeded)
    return Err("the panel's restore log ended without saying that the restore of " + restore.target +
               " completed");
  out.done("restored " + restore.target + " from " + restore.file);
  return Err();
}

// What the question and the log say of a database restore.
Restore databaseRestore(const std::string& target, const std::string& replaces) {
  Restore restore;
  restore.procedure = kDatabaseRestore;
  restore.target = target;
  restore.replaces = replaces;
  restore.success = "Restore completed successfully!";
  restore.failures = {"Error:"};
  return restore;
}

// The secrets of a database service's record or of a backup's metadata.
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

const std::vector<std::string>& restorableKinds() {
  static const std::vector<std::string> kinds = {"postgres", "mysql", "mariadb", "mongo", "libsql"};
  return kinds;
}

bool restorable(const std::string& kind) {
  for (const std::string& k : restorableKinds())
    if (k == kind)
      return true;
  return false;
}

// The service `compose` of compose stack `stack` (its record `detail`),
// restored from a file of its compose backup as that backup names it.
Err restoreCompose(const Panel& panel, const svc& stack, const json& detail, const Options& f, Report& out) {
  const std::string service = f.text("service");
  if (service.empty())
    return Err(stack.Project + "/" + stack.Name + " is a compose stack: pass --service S, the service that holds the database");
  std::vector<json> configs;
  for (const json& config : list(member(detail, "backups")))
    if (str(member(config, "serviceName")) == service)
      configs.push_back(config);
  auto [dest, noDest] = restoreDest(panel, f, configs);
  if (noDest)
    return noDest;
  const json config = configOn(configs, str(member(dest, "destinationId")));
  const std::string type = f.textOr("type", str(member(config, "databaseType")));
  if (type.empty())
    return Err("no backup of service " + service + " of " + stack.Project + "/" + stack.Name +
               " names its database kind: pass --type postgres|mysql|mariadb|mongo");
  if (type == "libsql" || type == "web-server" || !restorable(type))
    return Err("--type must be postgres, mysql, mariadb or mongo (got " + quote(type) + ")");
  const std::string database = f.textOr("database", str(member(config, "database")));
  if (database.empty())
    return Err("pass --database DB: no backup of service " + service + " names its database");
  auto [file, missing] = chosenFile(f, dest, config.is_null() ? std::vector<std::string>()
                                                              : prefixesOf(config, str(member(config, "appName"))));
  if (missing)
    return missing;
  json metadata = member(config, "metadata").is_object() ? member(config, "metadata") : json::object();
  metadata["serviceName"] = service;
  Restore restore = databaseRestore(stack.Project + "/" + stack.Name + " service " + service, "its data");
  restore.file = file;
  restore.dest = dest;
  addSecrets(restore.secrets, metadata);
  restore.input = {{"databaseId", stack.ID},        {"databaseType", type},
                   {"backupType", "compose"},       {"databaseName", database},
                   {"backupFile", file},            {"destinationId", member(dest, "destinationId")},
                   {"metadata", metadata}};
  return run(panel, restore, f, out);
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
  if (service.Kind == "compose")
    return restoreCompose(panel, service, detail, f, out);
  const std::vector<json> configs = list(member(detail, "backups"));
  auto [dest, noDest] = restoreDest(panel, f, configs);
  if (noDest)
    return noDest;
  const json config = configOn(configs, str(member(dest, "destinationId")));
  std::vector<std::string> prefixes;
  if (!config.is_null())
    prefixes = prefixesOf(config, str(member(config, "appName")));
  else
    prefixes = {service.AppName + "/" + keyPrefix(service.Name), keyPrefix(service.Name)};
  // The database the service names; a libsql file is named as the panel's
  // own page names it.
  std::string database = f.text("database");
  if (database.empty())
    database = str(member(detail, "databaseName"));
  if (database.empty())
    database = str(member(config, "database"));
  if (database.empty() && service.Kind == "libsql")
    database = "iku.db";
  if (database.empty())
    return Err("pass --database DB: " + ref + " names no database of its own");
  auto [file, missing] = chosenFile(f, dest, prefixes);
  if (missing)
    return missing;
  Restore restore = databaseRestore(service.Project + "/" + service.Name, "its data");
  restore.file = file;
  restore.dest = dest;
  addSecrets(restore.secrets, detail);
  restore.input = {{"databaseId", service.ID},   {"databaseType", service.Kind},
                   {"backupType", "database"},   {"databaseName", database},
                   {"backupFile", file},         {"destinationId", member(dest, "destinationId")},
                   {"metadata", json::object()}};
  Err done = run(panel, restore, f, out);
  // Panels from before libsql refuse the kind in their input check.
  if (done && service.Kind == "libsql" && done.text().find("the panel refused the restore") == 0) {
    json version;
    std::string named = "unknown";
    if (!get(panel, "settings.getDokployVersion", json::object(), &version) && !str(version).empty())
      named = str(version);
    return Err("restoring libsql is not supported by this panel version (" + named + ")");
  }
  return done;
}

Err restoreWebServerBackup(const Panel& panel, const Options& f, Report& out) {
  std::vector<json> configs;
  json answer;
  if (!get(panel, "user.getBackups", json::object(), &answer))
    for (const json& config : list(member(answer, "backups")))
      if (str(member(config, "databaseType")) == "web-server")
        configs.push_back(config);
  auto [dest, noDest] = restoreDest(panel, f, configs);
  if (noDest)
    return noDest;
  json config = configOn(configs, str(member(dest, "destinationId")));
  if (config.is_null())
    config = {{"prefix", "dokploy-web-server"}};
  auto [file, missing] = chosenFile(f, dest, prefixesOf(config, str(member(config, "appName"))));
  if (missing)
    return missing;
  Restore restore = databaseRestore("the web server", "the panel's data");
  restore.file = file;
  restore.dest = dest;
  restore.input = {{"databaseId", ""},          {"databaseType", "web-server"},
                   {"backupType", "database"},  {"databaseName", "dokploy"},
                   {"backupFile", file},        {"destinationId", member(dest, "destinationId")},
                   {"metadata", json::object()}};
  return run(panel, restore, f, out);
}

Err restoreVolumeBackup(const Panel& panel, const std::string& ref, const Options& f, Report& out) {
  const std::string volume = f.text("volume");
  if (volume.empty())
    return Err("pass --volume V, the volume to restore");
  auto [service, err] = resolve(panel, ref, f.text("env"));
  if (err)
    return err;
  if (service.Kind != "application" && service.Kind != "compose")
    return Err(ref + " has kind " + quote(service.Kind) + "; volume restores support application and compose");
  json listed;
  std::vector<json> configs;
  if (!get(panel, "volumeBackups.list", {{"id", service.ID}, {"volumeBackupType", service.Kind}}, &listed))
    for (const json& config : list(listed))
      if (str(member(config, "volumeName")) == volume)
        configs.push_back(config);
  auto [dest, noDest] = restoreDest(panel, f, configs);
  if (noDest)
    return noDest;
  const json config = configOn(configs, str(member(dest, "destinationId")));
  std::vector<std::string> prefixes;
  if (!config.is_null()) {
    std::string appName = service.AppName;
    if (service.Kind == "compose" && !str(member(config, "serviceName")).empty())
      appName += "_" + str(member(config, "serviceName"));
    prefixes = prefixesOf(config, appName, volume + "-");
  }
  auto [file, missing] = chosenFile(f, dest, prefixes);
  if (missing)
    return missing;
  Restore restore;
  restore.procedure = kVolumeRestore;
  restore.target = "volume " + volume + " of " + service.Project + "/" + service.Name;
  restore.replaces = "the volume's data";
  restore.success = "\u2705 Volume restore completed successfully!";
  restore.failures = {"\u274c Volume restore failed!", "Error:"};
  restore.file = file;
  restore.dest = dest;
  restore.input = {{"backupFileName", file}, {"destinationId", member(dest, "destinationId")},
                   {"volumeName", volume},   {"id", service.ID},
                   {"serviceType", service.Kind}};
  const std::string serverId = str(member(service.Raw, "serverId"));
  if (!serverId.empty())
    restore.input["serverId"] = serverId;
  return run(panel, restore, f, out);
}

}  // namespace vantorel
