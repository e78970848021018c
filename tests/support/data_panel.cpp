/*
 * Moves bytes between the fake panel's services and an object store on the orders the panel
 * receives. HTTP requests pass `intercept` first, which logs POSTs, injects failures and tracks
 * which services run, and then reach the handler registered for the procedure; restores arrive as
 * WebSocket messages at `restore`. A backup finds its configuration and destination, copies the
 * service's bytes and puts them under a fresh key; a restore reads such a key and replaces the
 * bytes. This state sits under one non-recursive mutex, so a method that holds it must not call
 * another that locks it.
 */
#include "support/data_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace fake {

namespace {

// Each name plus "Id" is the member that holds a service's id, such as "postgresId"; `kindOf`,
// `intercept` and the verb handlers build on that rule.
const char* const kKinds[] = {"application", "compose", "postgres", "mysql", "mariadb", "mongo", "redis"};
const char* const kDatabaseRestore = "backup.restoreBackupWithLogs";
const char* const kVolumeRestore = "volumeBackups.restoreVolumeBackupWithLogs";

// Projects hold environments from v0.26 on; the same panels keep the
// service's appName in a backup configuration.
bool newer(const std::string& version) {
  int major = 0, minor = 0;
  // Both numbers must parse, otherwise the version counts as newer. "v0.24.12" gives 0 and 24, so
  // false; "v0.26.0" and "v1.2" give true.
  if (std::sscanf(version.c_str(), "v%d.%d", &major, &minor) != 2)
    return true;
  return major > 0 || minor >= 26;
}

// The kind of service record `record`, by the id member it has ("" when
// none).
std::string kindOf(const json& record) {
  // The first match in the order of `kKinds` wins. A null record, as a failed lookup gives, passes
  // the loop and ends as "".
  for (const char* kind : kKinds)
    if (record.is_object() && record.contains(std::string(kind) + "Id"))
      return kind;
  return "";
}

std::string idOfRecord(const json& record) {
  const std::string kind = kindOf(record);
  return kind.empty() ? "" : record[kind + "Id"].get<std::string>();
}

// `prefix` as the panel puts it into a key: trimmed of blanks and slashes,
// then one slash after it; "" stays "".
std::string keyPrefix(const std::string& prefix) {
  // " /daily/db/ " becomes "daily/db/": only the ends are trimmed, inner slashes stay. A prefix of
  // nothing but blanks and slashes gives "", so a key never gains an empty folder from it.
  const size_t first = prefix.find_first_not_of(" \t/");
  if (first == std::string::npos)
    return "";
  const size_t last = prefix.find_last_not_of(" \t/");
  return prefix.substr(first, last - first + 1) + "/";
}

// A string member of `record`, "" when absent or not a string.
std::string text(const json& record, const std::string& name) {
  // The type check matters for members that are present but null, which `get<std::string>` would
  // throw on.
  return record.is_object() && record.contains(name) && record[name].is_string() ? record[name].get<std::string>()
                                                                                  : "";
}

// Now as the panel writes it into a file name ("2026-01-01T12:00:00.123Z"),
// a millisecond later than any time handed out before in this process: two
// backups never share a name, whichever panel writes them.
std::string uniqueTimestamp() {
  // Shared by every panel in the process and changed without a lock, hence the atomic.
  static std::atomic<long long> last{0};
  long long millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  long long seen = last.load();
  // When another thread got in first, the exchange fails and reloads `seen`, and the next round
  // tries one past that newer value. With `last` at 1000 and a clock at 998, the stored value is
  // 1001.
  while (!last.compare_exchange_weak(seen, std::max(millis, seen + 1))) {
  }
  // After the exchange succeeds, `seen` still holds the value that was replaced, so the same
  // formula yields exactly what was stored.
  millis = std::max(millis, seen + 1);
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char out[96];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(millis % 1000));
  return out;
}

// The subscription's answers as the panel sends them: started, each line as
// a value, stopped.
Script logOf(const std::vector<std::string>& lines) {
  Script script = {replyStarted()};
  for (const std::string& line : lines)
    script.push_back(replyLine(line));
  script.push_back(replyStopped());
  return script;
}

Reply notFound(const std::string& what) {
  return status(404, json{{"message", what + " not found"}}.dump());
}

}  // namespace

// `panel` is declared first because the model, the objects and the peer are all built on it. The
// handlers capture `this`, so the object must stay where it is, and `store` is kept by reference,
// so it must outlive the panel.
DataPanel::DataPanel(const ObjectStore& store, const std::string& version, const std::string& key)
    : model(panel, version, newer(version)),
      objects(panel),
      peer(panel, key),
      store_(store),
      environments_(newer(version)) {
  // The interceptor sees a request before any registered handler does, so recording and injected
  // failures also cover procedures that the model answers.
  panel.intercept([this](Recorded& request) { return intercept(request); });
  for (const char* proc : {"backup.manualBackupPostgres", "backup.manualBackupMySql", "backup.manualBackupMariadb",
                           "backup.manualBackupMongo"})
    panel.onCall(proc, [this](const Recorded& request) { return runDatabaseBackup(request.bodyJSON()); });
  for (const char* proc : {"volumeBackups.list", "volumeBackups.create", "volumeBackups.one", "volumeBackups.update",
                           "volumeBackups.delete", "volumeBackups.runManually", "deployment.allByType"})
    panel.onCall(proc, [this, proc](const Recorded& request) { return serveVolumeBackups(proc, request); });
  // KIND.deploy stays the model's; the state of every verb is kept by
  // `intercept`.
  for (const char* kind : kKinds)
    for (const std::string verb : {"stop", "start", "redeploy"}) {
      // Only applications and compose stacks get a redeploy handler; databases get stop and start.
      if (verb == "redeploy" && kind != std::string("application") && kind != std::string("compose"))
        continue;
      panel.onCall(kind + ("." + verb), [this, kind](const Recorded& request) {
        // Here the id is only checked; `intercept` has noted the new run state before this handler
        // is called.
        if (model.serviceById(text(request.bodyJSON(), std::string(kind) + "Id")).is_null())
          return notFound(kind);
        return ok(true);
      });
    }
  peer.serve("/drawer-logs", [this](const std::string& message) { return restore(message); });
}

std::string DataPanel::url() const {
  return peer.url();
}

// The added failure is not fatal: the test is marked as failed, but the caller goes on with "" as
// the id. Callers look the id up before they lock `mutex_`.
std::string DataPanel::idOf(const std::string& project, const std::string& service) const {
  const std::string id = idOfRecord(model.service(project, service));
  if (id.empty())
    ADD_FAILURE() << "the fake panel has no service " << project << "/" << service;
  return id;
}

void DataPanel::setData(const std::string& project, const std::string& service, const std::string& bytes) {
  const std::string id = idOf(project, service);
  std::lock_guard<std::mutex> lock(mutex_);
  data_[id] = bytes;
}

std::string DataPanel::data(const std::string& project, const std::string& service) const {
  const std::string id = idOf(project, service);
  std::lock_guard<std::mutex> lock(mutex_);
  // A lookup with `find`, since `operator[]` would insert an entry and is not available on a const
  // map.
  auto found = data_.find(id);
  return found == data_.end() ? "" : found->second;
}

void DataPanel::setVolume(const std::string& project, const std::string& service, const std::string& volume,
                          const std::string& bytes) {
  const std::string id = idOf(project, service);
  std::lock_guard<std::mutex> lock(mutex_);
  volumes_[{id, volume}] = bytes;
}

std::string DataPanel::volume(const std::string& project, const std::string& service,
                              const std::string& volume) const {
  const std::string id = idOf(project, service);
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = volumes_.find({id, volume});
  return found == volumes_.end() ? "" : found->second;
}

// An entry in `running_` outranks the status in the service's record, which is read only while no
// verb has been called. A database whose record says "idle" is thus not running until its start
// call.
bool DataPanel::running(const std::string& project, const std::string& service) const {
  const json record = model.service(project, service);
  const std::string id = idOfRecord(record);
  if (id.empty())
    ADD_FAILURE() << "the fake panel has no service " << project << "/" << service;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = running_.find(id);
    if (found != running_.end())
      return found->second;
  }
  const std::string state = text(record, kindOf(record) == "compose" ? "composeStatus" : "applicationStatus");
  return state == "done" || state == "running";
}

void DataPanel::failOnce(const std::string& proc) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The names form a set, so asking twice before the call comes still fails only one call.
  // `intercept` and `restore` take from the same set.
  failing_.insert(proc);
}

std::vector<std::string> DataPanel::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [proc, input] : calls_)
    out.push_back(proc);
  return out;
}

std::vector<json> DataPanel::inputs(const std::string& proc) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<json> out;
  for (const auto& [called, input] : calls_)
    if (called == proc)
      out.push_back(input);
  return out;
}

std::vector<std::string> DataPanel::written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

// Returning nothing lets the request go on to its handler, with whatever was changed in it here.
// GET requests leave at once, so queries such as volumeBackups.list are neither logged nor made to
// fail.
std::optional<Reply> DataPanel::intercept(Recorded& request) {
  if (request.method != "POST" || request.path.rfind("/api/", 0) != 0)
    return std::nullopt;
  const std::string proc = request.path.substr(5);
  json input = request.bodyJSON();
  const std::string kind = proc.substr(0, proc.find('.'));
  const std::string verb = proc.substr(proc.find('.') + 1);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Logged before the failure check, so `calls` and `inputs` include calls that were made to
    // fail. The input is kept as it was sent, before any appName is added below.
    calls_.emplace_back(proc, input);
    // `erase` returns 1 when the name was waiting, so the test and its use are one step. Returning
    // here leaves the run state as it was.
    if (failing_.erase(proc))
      return status(500, R"({"message":"injected failure"})");
    if (verb == "stop" || verb == "start" || verb == "deploy" || verb == "redeploy") {
      // For "application.stop" the id is read from "applicationId". Without an id nothing is
      // noted.
      const std::string id = text(input, kind + "Id");
      if (!id.empty())
        running_[id] = verb != "stop";
    }
  }
  // A newer panel keeps the service's appName in the backup configuration
  // it makes, and names the backup files by it.
  if (proc == "backup.create" && environments_ && input.is_object() && !input.contains("appName")) {
    for (const char* owner : kKinds) {
      const std::string id = text(input, std::string(owner) + "Id");
      const json record = id.empty() ? json() : model.serviceById(id);
      if (record.is_null())
        continue;
      input["appName"] = record.value("appName", "");
      // The handler parses the body again, so a change to `input` alone would be lost.
      request.body = input.dump();
      break;
    }
  }
  return std::nullopt;
}

// Gives null when no destination has this id; callers must test for that before they read the
// bucket.
json DataPanel::destination(const std::string& id) const {
  for (const json& dest : objects.all("destinations"))
    if (dest.value("destinationId", json()) == id)
      return dest;
  return nullptr;
}

std::string DataPanel::newKey(const std::string& start, const std::string& end) {
  return start + uniqueTimestamp() + end;
}

// Finds the service through the backup configuration it holds, then the configuration within that
// service. A missing backup or destination answers 404 before anything is written.
Reply DataPanel::runDatabaseBackup(const json& input) {
  const std::string backupId = text(input, "backupId");
  const json service = model.serviceHolding("backupId", backupId);
  if (service.is_null())
    return notFound("Backup");
  json config;
  for (const json& backup : service.value("backups", json::array()))
    if (backup.value("backupId", "") == backupId)
      config = backup;
  const json dest = destination(text(config, "destinationId"));
  if (dest.is_null())
    return notFound("Destination");
  const std::string appName = text(config, "appName");
  // With appName "shop-db", prefix "/daily" and database "shop" the key is
  // "shop-db/daily/shop-TIMESTAMP.sql.gz". Without an appName it starts at "daily/".
  const std::string key = newKey((appName.empty() ? "" : appName + "/") + keyPrefix(text(config, "prefix")) +
                                     text(config, "database") + "-",
                                 ".sql.gz");
  std::string bytes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The bytes are copied under the lock and uploaded after it is released, so a slow store does
    // not block other calls. A service without data gets an empty entry here and a backup of zero
    // bytes.
    bytes = data_[idOfRecord(service)];
  }
  store_.put(text(dest, "bucket"), key, bytes);
  std::lock_guard<std::mutex> lock(mutex_);
  // Noted only after `put` has returned, so `written` does not list a key whose upload threw.
  written_.push_back(key);
  return ok(true);
}

Reply DataPanel::serveVolumeBackups(const std::string& proc, const Recorded& request) {
  const json input = request.bodyJSON();
  // Must come before the lock below: `runVolumeBackup` locks the same mutex itself, and a second
  // lock on one thread would hang.
  if (proc == "volumeBackups.runManually")
    return runVolumeBackup(input);
  std::lock_guard<std::mutex> lock(mutex_);
  if (proc == "deployment.allByType") {
    json runs = deployments_.count(queryValue(request.query, "id")) ? deployments_[queryValue(request.query, "id")]
                                                                    : json::array();
    // Runs are stored oldest first; the copy is turned round so that the newest comes first, and
    // the stored list keeps its order.
    std::reverse(runs.begin(), runs.end());
    return ok(runs);
  }
  if (proc == "volumeBackups.list") {
    // The query names the owner's kind, so volumeBackupType=compose compares `id` with each
    // record's "composeId".
    const std::string owner = queryValue(request.query, "volumeBackupType") + "Id";
    json out = json::array();
    for (const json& backup : volumeBackups_)
      if (text(backup, owner) == queryValue(request.query, "id"))
        out.insert(out.begin(), backup);  // newest first
    return ok(out);
  }
  if (proc == "volumeBackups.create") {
    json record = input;
    // `serial_` also numbers the runs, so ids rise across both: a first backup "vb1" may be
    // followed by run "dep2".
    record["volumeBackupId"] = "vb" + std::to_string(++serial_);
    record["createdAt"] = uniqueTimestamp();
    volumeBackups_.push_back(record);
    return ok(record);
  }
  // Reading one backup is a query with its id in the URL; update and delete carry the id in the
  // body.
  const std::string id =
      proc == "volumeBackups.one" ? queryValue(request.query, "volumeBackupId") : text(input, "volumeBackupId");
  for (size_t i = 0; i < volumeBackups_.size(); ++i) {
    json& backup = volumeBackups_[i];
    if (text(backup, "volumeBackupId") != id)
      continue;
    if (proc == "volumeBackups.one")
      return ok(backup);
    // Members in the input replace those of the same name, and the others stay. The erase in the
    // other branch makes `backup` and the loop's position stale, so the method returns right
    // after.
    if (proc == "volumeBackups.update")
      backup.update(input);
    else
      volumeBackups_.erase(i);
    return ok(true);
  }
  return notFound("Volume backup");
}

// Once the configuration is found the answer is ok, even when the service or destination is gone.
// Such a failure shows only as a run with status "error" in deployment.allByType.
Reply DataPanel::runVolumeBackup(const json& input) {
  const std::string id = text(input, "volumeBackupId");
  json config;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const json& backup : volumeBackups_)
      if (text(backup, "volumeBackupId") == id)
        config = backup;
  }
  if (config.is_null())
    return notFound("Volume backup");
  const bool compose = !text(config, "composeId").empty();
  const json service = model.serviceById(text(config, compose ? "composeId" : "applicationId"));
  const json dest = destination(text(config, "destinationId"));
  std::string status = "error";
  if (!service.is_null() && !dest.is_null()) {
    // A compose stack's files are named by the service that uses the volume.
    std::string appName = service.value("appName", "");
    // Stack "shop-web" with service "files", no prefix and volume "data" gives
    // "shop-web_files/data-TIMESTAMP.tar.gz".
    if (compose && !text(config, "serviceName").empty())
      appName += "_" + text(config, "serviceName");
    const std::string volume = text(config, "volumeName");
    const std::string key = newKey(appName + "/" + keyPrefix(text(config, "prefix")) + volume + "-", ".tar.gz");
    std::string bytes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      bytes = volumes_[{idOfRecord(service), volume}];
    }
    store_.put(text(dest, "bucket"), key, bytes);
    status = "done";
    // This lock ends with the block, before the next one is taken; joining the two scopes would
    // lock the mutex twice.
    std::lock_guard<std::mutex> lock(mutex_);
    written_.push_back(key);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  json& runs = deployments_[id];
  // The first run finds a null entry, made by the lookup above, and turns it into a list.
  if (!runs.is_array())
    runs = json::array();
  runs.push_back({{"deploymentId", "dep" + std::to_string(++serial_)},
                  {"title", "Volume backup"},
                  {"status", status},
                  {"volumeBackupId", id},
                  {"createdAt", uniqueTimestamp()}});
  return ok(true);
}

Script DataPanel::restore(const std::string& message) {
  // Exceptions are off, so a malformed message parses to a value that is no object. It then has no
  // path and ends in the NOT_FOUND reply.
  const json start = json::parse(message, nullptr, false);
  const json params = start.is_object() ? start.value("params", json::object()) : json::object();
  const std::string proc = text(params, "path");
  const json input = params.value("input", json::object()).value("json", json::object());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.emplace_back(proc, input);
    // Unlike a POST, a failed restore is an ordinary log that starts and stops; the caller can
    // tell only from its "Error:" line.
    if (failing_.erase(proc))
      return logOf({"Error: injected failure"});
  }
  if (proc == kDatabaseRestore)
    return restoreDatabase(input);
  if (proc == kVolumeRestore)
    return restoreVolume(input);
  return {replyError("No procedure found on path \"" + proc + "\"", "NOT_FOUND")};
}

// Every check comes before the assignment, so a failed restore leaves the old data untouched.
Script DataPanel::restoreDatabase(const json& input) {
  const std::string id = text(input, "databaseId");
  const std::string file = text(input, "backupFile");
  const json dest = destination(text(input, "destinationId"));
  if (model.serviceById(id).is_null())
    return logOf({"Error: Database not found"});
  if (dest.is_null())
    return logOf({"Error: Destination not found"});
  bool found = false;
  // `found` tells a missing file from an empty one, since a backup of a service without data is a
  // valid file of zero bytes.
  const std::string bytes = store_.read(text(dest, "bucket"), file, &found);
  if (!found)
    return logOf({"Starting restore...", "Error: backup file " + file + " not found"});
  std::lock_guard<std::mutex> lock(mutex_);
  data_[id] = bytes;
  return logOf({"Starting restore...", "Restore completed successfully!"});
}

// Follows `restoreDatabase`, but each failure ends with a closing line of its own after the
// "Error:" line.
Script DataPanel::restoreVolume(const json& input) {
  const std::string id = text(input, "id");
  const std::string file = text(input, "backupFileName");
  const std::string volume = text(input, "volumeName");
  const json dest = destination(text(input, "destinationId"));
  const std::string failed = "\u274c Volume restore failed!";
  if (model.serviceById(id).is_null() || dest.is_null())
    return logOf({"Error: service or destination not found", failed});
  bool found = false;
  const std::string bytes = store_.read(text(dest, "bucket"), file, &found);
  if (!found)
    return logOf({"Starting volume restore...", "Error: backup file " + file + " not found", failed});
  std::lock_guard<std::mutex> lock(mutex_);
  // The volume need not have existed before: the restore creates its entry or replaces all its
  // bytes.
  volumes_[{id, volume}] = bytes;
  return logOf({"Starting volume restore...", "\u2705 Volume restore completed successfully!"});
}

}  // namespace fake
