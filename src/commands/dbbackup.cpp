// dbbackup list|create|run|set|rm|files|download|copy: backups of the
// database services.
#include <tuple>

#include "commands/backup_steps.h"
#include "commands/commands.h"
#include "panel/api_client.h"
#include "panel/catalogue.h"
#include "panel/destinations.h"
#include "storage/newest.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// Names the same actions as the table in cmdDBBackup; a new action has to be added in both places.
const char* const kUsage =
    "dbbackup list|create|run|set|rm|files|download|copy|restore";

// The database service that `ref` names, when its kind has backups.
Result<svc> resolveDB(const Panel& panel, const std::string& ref, const Options& f) {
  // The service is returned beside the error in each case, so callers must test the error before
  // using it.
  auto [service, err] = resolve(panel, ref, f.text("env"));
  if (err)
    return {service, err};
  // Past this check manualBackupProcedure has a name for the kind, which runBackup needs for its
  // call. The message lists the kinds by hand, so it has to follow that table.
  if (!backsUp(service.Kind))
    return {service, Err(ref + " has kind " + quote(service.Kind) + "; db backups support postgres/mysql/mariadb/mongo")};
  return {service, Err()};
}

// The backup configurations of `service`, its detail record, and the error
// of reading it.
std::tuple<std::vector<json>, json, Err> backupsOf(const Panel& panel, const svc& service) {
  // All three parts are filled in even when the read failed; the error has to be checked before
  // the list, as an empty list alone does not tell a failure from a service without backups.
  auto [detail, err] = serviceRecord(panel, service);
  return {list(member(detail, "backups")), detail, err};
}

Err listBackups(const Panel& panel, const std::string& filter, Report& out) {
  auto [catalogue, err] = services(panel);
  if (err)
    return err;
  Table rows = {{"SERVICE", "BACKUP", "SCHEDULE", "KEEP", "ENABLED", "DATABASE", "PREFIX", "DEST"}};
  for (const auto& service : catalogue) {
    const std::string name = service.Project + "/" + service.Name;
    // The filter must equal PROJECT/SERVICE in full; it is not resolved like the reference of the
    // other actions. An empty filter lets each service with a supported kind through.
    if (!backsUp(service.Kind) || (!filter.empty() && name != filter))
      continue;
    auto [configs, detail, failed] = backupsOf(panel, service);
    // One unreadable service ends the whole listing: the table is written only after the loop, so
    // no partial rows appear.
    if (failed)
      return failed;
    for (const auto& c : configs)
      rows.push_back({name, str(member(c, "backupId")), str(member(c, "schedule")), str(member(c, "keepLatestCount")),
                      str(member(c, "enabled")), str(member(c, "database")), str(member(c, "prefix")),
                      str(member(c, "destinationId"))});
  }
  out.table(rows);
  return Err();
}

Err createBackup(const Panel& panel, const std::string& ref, const Options& f, Report& out) {
  auto [service, err] = resolveDB(panel, ref, f);
  if (err)
    return err;
  auto [dest, noDest] = pickDest(panel, f.text("dest"));
  if (noDest)
    return noDest;
  // The detail record is needed for its databaseName, the default for --database. Service,
  // destination and record are all read before the post, so a failure in any of them creates
  // nothing.
  auto [configs, detail, failed] = backupsOf(panel, service);
  if (failed)
    return failed;
  const std::string schedule = f.textOr("schedule", "0 2 * * *");
  // A --keep that is absent, empty or not an integer gives 7.
  const int64_t keep = f.number("keep", 7);
  // The last member's name depends on the kind: a postgres service sends its ID as "postgresId".
  // Without options the backup runs daily at 02:00, is enabled and uses the service's name as its
  // prefix.
  const json body = {{"schedule", schedule},
                     {"enabled", !f.has("disabled")},
                     {"prefix", f.textOr("prefix", service.Name)},
                     {"destinationId", member(dest, "destinationId")},
                     {"keepLatestCount", keep},
                     {"database", f.textOr("database", str(member(detail, "databaseName")))},
                     {"databaseType", service.Kind},
                     {service.Kind + "Id", service.ID}};
  if (Err refused = post(panel, "backup.create", body))
    return refused;
  out.done("backup created for " + service.Project + "/" + service.Name + " (" + schedule + ", keep " +
       numberText(static_cast<double>(keep)) + ")");
  return Err();
}

Err runBackup(const Panel& panel, const std::string& ref, const Options& f, Report& out) {
  auto [service, err] = resolveDB(panel, ref, f);
  if (err)
    return err;
  auto [configs, detail, failed] = backupsOf(panel, service);
  if (failed)
    return failed;
  const std::string id = f.text("id");
  // Points into `configs`, which must stay alive and unchanged until the last use below.
  const json* chosen = nullptr;
  for (const auto& c : configs) {
    // With --id other configurations are skipped. Without it the first one is taken and a second
    // one stops the command, so the choice is never made silently between two.
    if (!id.empty() && str(member(c, "backupId")) != id)
      continue;
    if (chosen)
      return Err("several backups configured; pass --id");
    chosen = &c;
  }
  if (!chosen)
    return Err("no backup configured (use dbbackup create)");
  // Taken before the trigger, so that a file the panel writes quickly is still later than the
  // start that afterBackup compares with.
  const Instant start = now();
  if (Err refused = post(panel, manualBackupProcedure(service.Kind), {{"backupId", member(*chosen, "backupId")}}))
    return refused;
  // Reported before the destination is looked up: an error from here on concerns fetching the
  // file, while the backup itself has already been triggered.
  out.done("backup triggered for " + service.Project + "/" + service.Name);
  auto [dest, noDest] = pickDest(panel, str(member(*chosen, "destinationId")));
  if (noDest)
    return noDest;
  return afterBackup(panel, dest, filePrefixesOf(*chosen), start, f, out);
}

Err setBackup(const Panel& panel, const std::string& backupId, const Options& f, Report& out) {
  json current;
  if (Err err = get(panel, "backup.one", {{"backupId", backupId}}, &current, Expect::Object))
    return err;
  // Begins with the present values, so options that were not given leave their fields as they are.
  json body = backupUpdateBody(current);
  body["backupId"] = backupId;
  // textOr treats an empty value like an absent option, so --schedule, --prefix and --dest can
  // replace a text but not clear it.
  body["schedule"] = f.textOr("schedule", str(member(current, "schedule")));
  body["prefix"] = f.textOr("prefix", str(member(current, "prefix")));
  body["destinationId"] = f.textOr("dest", str(member(current, "destinationId")));
  // Only the exact text "false" disables the backup. Without the option the received value stays,
  // which is why has() is asked first.
  if (f.has("enable"))
    body["enabled"] = f.text("enable") != "false";
  if (f.has("keep"))
    body["keepLatestCount"] = f.number("keep", 7);
  if (Err err = post(panel, "backup.update", body))
    return err;
  out.done("backup " + backupId + " updated");
  return Err();
}

Err removeBackup(const Panel& panel, const std::string& backupId, Report& out) {
  // The ID goes to the panel as typed, without resolving a service or reading the record first.
  if (Err err = post(panel, "backup.remove", {{"backupId", backupId}}))
    return err;
  out.done("backup " + backupId + " removed");
  return Err();
}

Err listFiles(const Panel& panel, const Options& f, Report& out) {
  auto [dest, err] = pickDest(panel, f.text("dest"));
  if (err)
    return err;
  json answer;
  // The panel drops empty query values and then refuses the missing search;
  // "/" is its name for the bucket's root.
  const std::string search = f.text("search").empty() ? "/" : f.text("search");
  const json input = {{"destinationId", member(dest, "destinationId")}, {"search", search}};
  // The panel's error may quote its storage command line, so the destination's key and other
  // secrets are masked before it is shown.
  if (Err failed = get(panel, "backup.listBackupFiles", input, &answer))
    return withoutSecrets(failed, dest);
  Table rows = {{"FILE"}};
  // An answer that is not a list is still shown, as a single row.
  if (answer.is_array()) {
    for (const auto& element : answer)
      rows.push_back({compact(element)});
  } else {
    rows.push_back({compact(answer)});
  }
  out.table(rows);
  return Err();
}

// download and copy: the newest file of the destination under --search.
Err fetchNewest(const Panel& panel, const std::string& action, const Options& f, Report& out) {
  auto [dest, err] = pickDest(panel, f.text("dest"));
  if (err)
    return err;
  const std::string dir = f.text("download");
  // Checked before a storage client is built. For copy the folder is optional.
  if (action == "download" && dir.empty())
    return Err("pass --download DIR");
  auto [client, failed] = destClient(dest);
  if (failed)
    return failed;
  const std::string bucket = str(member(dest, "bucket"));
  // Wait::No looks only at what is stored already, since no backup was started here. The search
  // text is used as given, without the slash that keyPrefix would add, so it can also be the
  // beginning of a file's name.
  auto [entry, missing] = newest(*client, bucket, f.text("search"), Instant{}, Wait::No);
  if (missing)
    return missing;
  // copy with --download does both, the local file first; if that fails, nothing is mirrored. The
  // action word alone decides on mirroring here, not mirrorWanted.
  if (!dir.empty())
    if (Err broken = downloadInto(*client, bucket, panel.Name, dir, entry, f, out))
      return broken;
  if (action == "copy")
    return mirror(*client, bucket, panel.Name, f, entry, out);
  return Err();
}

}  // namespace

Err cmdDBBackup(const Panel& panel, const Words& words, const Options& f, Report& out) {
  // Its meaning depends on the action: a PROJECT/SERVICE filter for list, a service reference for
  // create, run and restore, a backup ID for set and rm. files, download and copy ignore it and go
  // by --dest and --search.
  const std::string word = wordAt(words, 1);
  return runAction({{"list", [&] { return listBackups(panel, word, out); }},
                    {"create", [&] { return createBackup(panel, word, f, out); }},
                    {"run", [&] { return runBackup(panel, word, f, out); }},
                    {"set", [&] { return setBackup(panel, word, f, out); }},
                    {"rm", [&] { return removeBackup(panel, word, out); }},
                    {"files", [&] { return listFiles(panel, f, out); }},
                    {"download", [&] { return fetchNewest(panel, "download", f, out); }},
                    {"copy", [&] { return fetchNewest(panel, "copy", f, out); }},
                    {"restore", [&] { return restoreDatabaseBackup(panel, word, f, out); }}},
                   wordAt(words, 0), kUsage);
}

}  // namespace vantorel
