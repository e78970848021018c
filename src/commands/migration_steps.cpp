/*
 * Carries out one step of a migration at a time: runDataStep picks the handler for the step's
 * kind, and the handler calls the panels and the storage. Handlers that act on a service look it
 * up afresh, since the journal holds its names and not its id. Results pass from step to step
 * through the journal's entry for the step's item: a temporary backup leaves its id, the backup
 * leaves its file's key, size and digest, and carrying, restoring and removal use these. The steps
 * of one item must therefore run in that order. The journal is changed in memory only; saving it
 * and marking steps done is left to the caller.
 */
#include "commands/migration_steps.h"

#include <chrono>
#include <set>
#include <thread>

#include "commands/backup_steps.h"
#include "commands/commands.h"
#include "commands/volume_backups.h"
#include "panel/api_client.h"
#include "panel/destinations.h"
#include "storage/newest.h"
#include "storage/object_transfer.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// How often, and how far apart, the source's storage is listed for the file
// a backup that the panel reported done has written.
constexpr int kFileLooks = 12;
// The pause falls between looks, so 12 looks wait 11 times, 55 seconds in all besides the time the
// listings take.
constexpr auto kFileLookPause = std::chrono::seconds(5);

// The API's member for a service's id is named after its kind: "compose" gives "composeId".
std::string idMember(const std::string& kind) {
  return kind + "Id";
}

// The service that `step` acts on, as `panel` lists it now (an older
// panel's project is its own "production" environment).
Result<svc> serviceOf(const Panel& panel, const MigrationStep& step) {
  auto [all, err] = services(panel);
  if (err)
    return {svc(), err};
  // The environment must match as well, since one project can hold the same name in several. A
  // service listed without one matches a step for "production" but not a step for "staging".
  for (const svc& s : all)
    if (s.Project == step.project && s.Name == step.service &&
        (s.Env == step.env || (s.Env.empty() && step.env == "production")))
      return {s, Err()};
  return {svc(), Err("service " + step.place() + " not found on " + panel.Name)};
}

// The service that `step` acts on and its record.
struct ServiceAndRecord {
  svc service;
  json record;
};

Result<ServiceAndRecord> recordedServiceOf(const Panel& panel, const MigrationStep& step) {
  auto [service, err] = serviceOf(panel, step);
  if (err)
    return {ServiceAndRecord(), err};
  auto [record, unread] = serviceRecord(panel, service);
  return {ServiceAndRecord{service, record}, unread};
}

// The keys under `prefixes` of `bucket`.
Result<std::set<std::string>> keysUnder(S3Client& client, const std::string& bucket,
                                        const std::vector<std::string>& prefixes) {
  // A set, so a key listed under two overlapping prefixes counts once.
  std::set<std::string> keys;
  for (const std::string& prefix : prefixes)
    if (Err err = client.list(bucket, prefix, [&keys](ObjectEntry& entry) { keys.insert(entry.key); }))
      return {keys, err};
  return {keys, Err()};
}

// The newest file under `prefixes` that is not one of `before`: the one the
// backup that just ran wrote.
Result<ObjectEntry> newFile(S3Client& client, const std::string& bucket, const std::vector<std::string>& prefixes,
                            const std::set<std::string>& before) {
  // The file may show up in the listing some time after the backup ended, so an empty result is
  // tried again, while a failed listing ends the search at once.
  for (int look = 0; look < kFileLooks; ++look) {
    if (look > 0)
      std::this_thread::sleep_for(kFileLookPause);
    // Each look starts with no candidate and goes through all prefixes before it decides, so the
    // newest file wins whichever prefix it is under. Of two files with the same time, the one
    // listed first is kept.
    ObjectEntry best;
    for (const std::string& prefix : prefixes) {
      Err err = client.list(bucket, prefix, [&](ObjectEntry& entry) {
        if (!before.count(entry.key) && (best.key.empty() || entry.lastModified.millis > best.lastModified.millis))
          best = entry;
      });
      if (err)
        return {best, err};
    }
    if (!best.key.empty())
      return {best, Err()};
  }
  // `prefixes` must not be empty, as the message names the first of them.
  return {ObjectEntry(), Err("no new file under " + quote(prefixes.front()) + " of bucket " + quote(bucket) +
                             " after the backup")};
}

// The file `key` as destination `dest` lists it.
Result<ObjectEntry> listedFile(const json& dest, const std::string& key) {
  auto [client, err] = destClient(dest);
  if (err)
    return {ObjectEntry(), err};
  ObjectEntry found;
  const std::string bucket = str(member(dest, "bucket"));
  // The key serves as the prefix of the listing, which also returns longer keys: "a/db.gz" brings
  // "a/db.gz.1" with it. Only the exact key is taken.
  if (Err failed = client->list(bucket, key, [&](ObjectEntry& entry) {
        if (entry.key == key)
          found = entry;
      }))
    return {found, withoutSecrets(failed, dest)};
  if (found.key.empty())
    return {found, Err("file " + quote(key) + " is not in bucket " + quote(bucket) + " of destination " +
                       quote(str(member(dest, "name"))))};
  return {found, Err()};
}

// Run the backup `start` starts, then find the file it wrote under
// `prefixes` of `dest` and note it in `item`.
Err backUpInto(const json& dest, const std::vector<std::string>& prefixes, const std::function<Err()>& start,
               ItemResult& item) {
  auto [client, err] = destClient(dest);
  if (err)
    return err;
  const std::string bucket = str(member(dest, "bucket"));
  // The listing must come before start(): newFile tells the new file from older ones only by its
  // absence from this set. Taken afterwards, the set would hold the new file too and the search
  // would find nothing.
  auto [before, unlisted] = keysUnder(*client, bucket, prefixes);
  if (unlisted)
    return withoutSecrets(unlisted, dest);
  if (Err failed = start())
    return failed;
  auto [entry, missing] = newFile(*client, bucket, prefixes, before);
  if (missing)
    return withoutSecrets(missing, dest);
  // The item is changed only once the file is found, so a failed backup leaves its earlier values
  // alone.
  item.file = entry.key;
  item.size = entry.size;
  item.etag = entry.etag;
  // A digest from an earlier copy belongs to other bytes than those of the new file.
  item.sha256.clear();
  return Err();
}

// The backup configuration `id` of `record`'s backups; null when none.
json backupConfig(const json& record, const std::string& id) {
  for (const json& config : list(member(record, "backups")))
    if (str(member(config, "backupId")) == id)
      return config;
  // Callers must test for null, which here means that no backup has this id.
  return json();
}

Err backUpDatabase(StepContext& context, const MigrationStep& step) {
  auto [source, err] = recordedServiceOf(context.source, step);
  if (err)
    return err;
  const json& record = source.record;
  ItemResult& item = context.journal.items[step.item];
  // A backup known when the migration was planned has its id in the step. Otherwise the id is the
  // one makeTemporaryBackup noted, so that step has to come first.
  const std::string id = step.id.empty() ? item.tempBackup : step.id;
  // A copy, because appName may be added to it below.
  json config = backupConfig(record, id);
  if (config.is_null())
    return Err("backup " + quote(id) + " of " + step.place() + " is gone from " + context.source.Name);
  // Filled in from the service's record before filePrefixesOf gets the configuration; an appName
  // already there is kept.
  if (!config.contains("appName"))
    config["appName"] = str(member(record, "appName"));
  auto [dest, noDest] = pickDest(context.source, str(member(config, "destinationId")));
  if (noDest)
    return noDest;
  // The lambda refers to locals of this method, which is fine as backUpInto calls it before it
  // returns. It runs after the existing files have been listed.
  return backUpInto(dest, filePrefixesOf(config), [&] {
    return post(context.source, manualBackupProcedure(step.serviceKind), {{"backupId", member(config, "backupId")}});
  }, item);
}

Err backUpVolume(StepContext& context, const MigrationStep& step) {
  auto [service, err] = serviceOf(context.source, step);
  if (err)
    return err;
  ItemResult& item = context.journal.items[step.item];
  // The same choice as in backUpDatabase, with the id left by makeTemporaryVolumeBackup.
  const std::string id = step.id.empty() ? item.tempBackup : step.id;
  json config;
  if (Err unread = get(context.source, "volumeBackups.one", {{"volumeBackupId", id}}, &config, Expect::Object))
    return unread;
  auto [dest, noDest] = pickDest(context.source, str(member(config, "destinationId")));
  if (noDest)
    return noDest;
  auto [appName, noName] = appNameOf(context.source, service);
  if (noName)
    return noName;
  // Starting the backup is not enough: the verdict on it is part of the start callback, so a
  // backup that ended badly is reported as such and no file is searched for.
  return backUpInto(dest, volumeFilePrefixes(config, appName, service.Kind, step.volume), [&]() -> Err {
    if (Err refused = startVolumeBackup(context.source, id))
      return refused;
    return volumeBackupVerdict(context.source, id);
  }, item);
}

Err makeTemporaryBackup(StepContext& context, const MigrationStep& step) {
  auto [source, err] = recordedServiceOf(context.source, step);
  if (err)
    return err;
  const svc& service = source.service;
  auto [dest, noDest] = pickDest(context.source, step.dest);
  if (noDest)
    return noDest;
  // For a service "db" this is kTemporaryPrefix followed by "/db". The same text serves below to
  // recognize the new backup, so both uses must stay equal.
  const std::string prefix = std::string(kTemporaryPrefix) + "/" + service.Name;
  // The backup is created disabled, so the schedule is there only as a value for the request;
  // backUpDatabase runs it by hand.
  const json body = {{"schedule", "0 3 * * *"},
                     {"enabled", false},
                     {"prefix", prefix},
                     {"destinationId", member(dest, "destinationId")},
                     {"keepLatestCount", 1},
                     {"database", str(member(source.record, "databaseName"))},
                     {"databaseType", service.Kind},
                     {idMember(service.Kind), service.ID}};
  if (Err refused = post(context.source, "backup.create", body))
    return refused;
  // The id is not taken from the answer to the creation. The service's record is read again and
  // the first backup with the prefix is the one noted.
  auto [again, unreadAgain] = serviceRecord(context.source, service);
  if (unreadAgain)
    return unreadAgain;
  for (const json& config : list(member(again, "backups")))
    if (str(member(config, "prefix")) == prefix) {
      context.journal.items[step.item].tempBackup = str(member(config, "backupId"));
      return Err();
    }
  return Err("the temporary backup of " + step.place() + " is not among its backups on " + context.source.Name);
}

Err makeTemporaryVolumeBackup(StepContext& context, const MigrationStep& step) {
  auto [service, err] = serviceOf(context.source, step);
  if (err)
    return err;
  auto [dest, noDest] = pickDest(context.source, step.dest);
  if (noDest)
    return noDest;
  const json body = {{"name", std::string(kTemporaryPrefix) + "-" + step.volume},
                     {"volumeName", step.volume},
                     {"prefix", kTemporaryPrefix},
                     {"serviceType", service.Kind},
                     {"turnOff", false},
                     {"cronExpression", "0 3 * * *"},
                     {"keepLatestCount", 1},
                     {"enabled", false},
                     {"destinationId", member(dest, "destinationId")},
                     {idMember(service.Kind), service.ID}};
  // Unlike for a database backup, the answer itself carries the new id, so nothing has to be read
  // again.
  json made;
  if (Err refused = post(context.source, "volumeBackups.create", body, &made))
    return refused;
  const std::string id = str(member(made, "volumeBackupId"));
  // Without an id, neither the backup step nor the removal could address this volume backup, so
  // the step fails before anything is noted.
  if (id.empty())
    return Err("the panel did not say which volume backup it made for " + step.place());
  context.journal.items[step.item].tempBackup = id;
  return Err();
}

Err carry(StepContext& context, const MigrationStep& step) {
  // The backup step must have filled in the file and size. The copy keeps the same key on the
  // target, so item.file names the file on both sides.
  ItemResult& item = context.journal.items[step.item];
  auto [from, noFrom] = pickDest(context.source, step.sourceDest);
  if (noFrom)
    return noFrom;
  auto [to, noTo] = pickDest(context.target, step.dest);
  if (noTo)
    return noTo;
  auto [reader, readerErr] = destClient(from);
  if (readerErr)
    return readerErr;
  auto [writer, writerErr] = destClient(to);
  if (writerErr)
    return writerErr;
  TransferOptions options;
  options.settings = transferSettingsOf(context.f);
  auto [moved, failed] = copyObject(*reader, str(member(from, "bucket")), item.file, item.size, *writer,
                                    str(member(to, "bucket")), item.file, options);
  // The error can come from either end of the copy, so it is passed through withoutSecrets for
  // both destinations.
  if (failed)
    return withoutSecrets(withoutSecrets(failed, from), to);
  // The digest is taken anew from the target's listing, because an S3 ETag can depend on how the
  // file was uploaded and so differ for the same bytes. checkFile later compares against this one.
  auto [listed, missing] = listedFile(to, item.file);
  if (missing)
    return missing;
  // Set only after both the copy and the listing succeeded; a failed carry leaves the item as the
  // backup made it, ready for another try.
  item.sha256 = moved.sha256;
  item.etag = listed.etag;
  return Err();
}

// Check that the file of `item` on destination `destName` of the target is
// the one its backup made: the same size and digest.
Err checkFile(const Panel& target, const std::string& destName, const ItemResult& item, json& dest) {
  auto [found, noDest] = pickDest(target, destName);
  if (noDest)
    return noDest;
  // Handed out so that the restore uses the very destination that was checked.
  dest = found;
  auto [listed, missing] = listedFile(dest, item.file);
  if (missing)
    return missing;
  // The size must always match: 2048 bytes noted and 2047 listed is refused. The digest counts
  // only when one was noted, since an empty one says nothing about the file.
  if (listed.size != item.size || (!item.etag.empty() && listed.etag != item.etag))
    return Err("file " + quote(item.file) + " on " + target.Name + " is not the one the backup made (" +
               std::to_string(listed.size) + " bytes, digest " + listed.etag + "; the backup's: " +
               std::to_string(item.size) + " bytes, digest " + item.etag + ")");
  return Err();
}

// The options a restore of `item` from `dest` takes, as a user would type
// them, the question answered.
Options restoreOptions(const ItemResult& item, const json& dest, const svc& service) {
  Options f;
  f.add("file", item.file);
  f.add("dest", str(member(dest, "destinationId")));
  f.add("yes", "");
  // A service listed without an environment gets no such option.
  if (!service.Env.empty())
    f.add("env", service.Env);
  return f;
}

Err restore(StepContext& context, const MigrationStep& step) {
  auto [service, err] = serviceOf(context.target, step);
  if (err)
    return err;
  const ItemResult& item = context.journal.items[step.item];
  json dest;
  // Comes before the restore, so that a missing or different file stops the step while the
  // target's data is still untouched.
  if (Err unlike = checkFile(context.target, step.dest, item, dest))
    return unlike;
  Options f = restoreOptions(item, dest, service);
  // The reference holds only project and name, such as "shop/db"; the environment travels in the
  // options.
  const std::string ref = service.Project + "/" + service.Name;
  // The panel's log is shown as it comes; with --json the step's own record
  // says how it ended, so the log's lines are no records of their own.
  Report quiet(true, context.target.Name, [](const std::string&) {});
  Report& out = context.out.json() ? quiet : context.out;
  if (step.kind == StepKind::RestoreVolume) {
    f.add("volume", step.volume);
    return restoreVolumeBackup(context.target, ref, f, out);
  }
  return restoreDatabaseBackup(context.target, ref, f, out);
}

// Post KIND.`action` (deploy, stop, start) for the service of `step` on
// `panel`.
Err serviceAction(const Panel& panel, const MigrationStep& step, const std::string& action) {
  // The kind and id come from the panel's current listing, not from the step. A service of kind
  // "compose" is stopped by posting "compose.stop" with its composeId.
  auto [service, err] = serviceOf(panel, step);
  if (err)
    return err;
  return post(panel, service.Kind + "." + action, {{idMember(service.Kind), service.ID}});
}

Err disableBackups(StepContext& context, const MigrationStep& step) {
  auto [source, err] = recordedServiceOf(context.source, step);
  if (err)
    return err;
  for (const json& current : list(member(source.record, "backups"))) {
    // Backups already disabled are passed over, so running the step again after a failure halfway
    // only posts the rest.
    if (member(current, "enabled") != json(true))
      continue;
    // The update is built from the current configuration, and only `enabled` is changed in it.
    json body = backupUpdateBody(current);
    body["enabled"] = false;
    if (Err refused = post(context.source, "backup.update", body))
      return refused;
  }
  return Err();
}

Err disableSchedule(StepContext& context, const MigrationStep& step) {
  json current;
  if (Err unread = get(context.source, "schedule.one", {{"scheduleId", step.id}}, &current, Expect::Object))
    return unread;
  json body = {{"scheduleId", step.id}, {"enabled", false}};
  // The schedule's present values are sent along with the change, leaving out those absent or
  // null. "enabled" must stay out of this list: copying it would put the current value over the
  // false set above.
  for (const char* key : {"name", "cronExpression", "scheduleType", "shellType", "command", "script", "timezone",
                          "description", "serviceName", "applicationId", "composeId", "serverId", "userId"})
    if (current.contains(key) && !current[key].is_null())
      body[key] = current[key];
  return post(context.source, "schedule.update", body);
}

Err removeTemporary(StepContext& context, const MigrationStep& step) {
  const std::string id = context.journal.items[step.item].tempBackup;
  // No temporary backup was noted for this item, so there is nothing to remove and the step
  // succeeds.
  if (id.empty())
    return Err();
  // runDataStep sends only the two removal kinds here, so whatever is not a database backup is a
  // volume backup.
  if (step.kind == StepKind::RemoveTempBackup)
    return post(context.source, "backup.remove", {{"backupId", id}});
  return post(context.source, "volumeBackups.delete", {{"volumeBackupId", id}});
}

}  // namespace

// The switch has a case for every StepKind and no default, so a compiler can warn when a new kind
// is not handled. The return after it is reached only by a value outside the enum.
Err runDataStep(StepContext& context, const MigrationStep& step) {
  switch (step.kind) {
    case StepKind::Configure:
      // An error rather than a silent success, so that a caller cannot take the configuration as
      // applied when nothing was done.
      return Err("the configuration is not a data step");
    case StepKind::StopSource:
    case StepKind::StopSourceDatabase:
      return serviceAction(context.source, step, "stop");
    case StepKind::MakeTempBackup:
      return makeTemporaryBackup(context, step);
    case StepKind::BackUp:
      return backUpDatabase(context, step);
    case StepKind::MakeTempVolumeBackup:
      return makeTemporaryVolumeBackup(context, step);
    case StepKind::BackUpVolume:
      return backUpVolume(context, step);
    case StepKind::Carry:
      return carry(context, step);
    case StepKind::DeployTarget:
      return serviceAction(context.target, step, "deploy");
    case StepKind::Restore:
    case StepKind::RestoreVolume:
      return restore(context, step);
    case StepKind::DisableBackups:
      return disableBackups(context, step);
    case StepKind::DisableSchedule:
      return disableSchedule(context, step);
    case StepKind::RemoveTempBackup:
    case StepKind::RemoveTempVolumeBackup:
      return removeTemporary(context, step);
  }
  return Err();
}

// Undoes a stop step on the source, given that same step. It does not touch the journal, so the
// step's `done` stays as it is.
Err startAgain(const Panel& source, const MigrationStep& step) {
  return serviceAction(source, step, "start");
}

}  // namespace vantorel
