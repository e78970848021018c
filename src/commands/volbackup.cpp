// volbackup list|create|run|set|rm|restore: backups of the named volumes of an
// application or a compose stack.
#include <cctype>

#include "commands/commands.h"
#include "commands/volume_backups.h"
#include "panel/api_client.h"
#include "panel/catalogue.h"
#include "panel/deployments.h"
#include "panel/destinations.h"
#include "util/dry_run.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

const char* const kUsage = "volbackup list|create|run|set|rm|restore";

// The members of a volume backup that the panel's update takes, besides its
// id and the id of its service.
const char* const kUpdated[] = {"name",           "volumeName",  "prefix",  "serviceType",
                                "appName",        "serviceName", "turnOff", "cronExpression",
                                "keepLatestCount", "enabled",    "destinationId"};

std::string refOf(const svc& service) {
  return service.Project + "/" + service.Name;
}

// The application or compose service that `ref` names.
Result<svc> resolveVolumed(const Panel& panel, const std::string& ref, const Options& f) {
  return volumedService(panel, ref, f, "volume backups support application/compose");
}

// The volume backup of `service` that --id names; without --id its only one.
Result<json> chosen(const Panel& panel, const svc& service, const Options& f) {
  auto [backups, err] = volumeBackupsOf(panel, service);
  if (err)
    return {json(), err};
  const std::string id = f.text("id");
  if (!id.empty()) {
    for (const json& backup : backups)
      if (str(member(backup, "volumeBackupId")) == id)
        return {backup, Err()};
    return {json(), Err("no volume backup " + quote(id) + " on " + refOf(service) + " (see volbackup list)")};
  }
  if (backups.empty())
    return {json(), Err("no volume backup on " + refOf(service) + " (use volbackup create)")};
  if (backups.size() > 1) {
    std::string ids;
    for (const json& backup : backups)
      ids += (ids.empty() ? "" : ", ") + str(member(backup, "volumeBackupId")) + " (" +
             str(member(backup, "volumeName")) + ")";
    return {json(), Err("several volume backups on " + refOf(service) + "; pass --id: " + ids)};
  }
  return {backups.front(), Err()};
}

// The service PROJ/SVC and the volume backup of it that run, set and rm act on.
struct Target {
  svc service;
  std::string id;  // the backup's volumeBackupId
};

Result<Target> targetOf(const Panel& panel, const std::string& ref, const Options& f) {
  auto [service, err] = resolveVolumed(panel, ref, f);
  if (err)
    return {{}, err};
  auto [backup, none] = chosen(panel, service, f);
  if (none)
    return {{}, none};
  return {{service, str(member(backup, "volumeBackupId"))}, Err()};
}

using TargetAction = Err (*)(const Panel&, const Target&, const Options&, Report&);

// `action` on the volume backup that `ref` and --id name.
Err onTarget(TargetAction action, const Panel& panel, const std::string& ref, const Options& f, Report& out) {
  auto [target, err] = targetOf(panel, ref, f);
  if (err)
    return err;
  return action(panel, target, f, out);
}

// The name of destination `id` among `destinations`; the id itself when it
// is not there.
std::string destName(const std::vector<json>& destinations, const json& id) {
  const std::string name = destinationName(destinations, str(id));
  return name.empty() ? str(id) : name;
}

Err listVolumeBackups(const Panel& panel, const std::string& ref, const Options& f, Report& out) {
  auto [service, err] = resolveVolumed(panel, ref, f);
  if (err)
    return err;
  auto [backups, failed] = volumeBackupsOf(panel, service);
  if (failed)
    return failed;
  auto [destinations, noDests] = destinationsOf(panel);
  if (noDests)
    return noDests;
  Table rows = {{"ID", "VOLUME", "SCHEDULE", "DESTINATION", "PREFIX", "KEEP", "ENABLED"}};
  for (const json& b : backups)
    rows.push_back({str(member(b, "volumeBackupId")), str(member(b, "volumeName")), str(member(b, "cronExpression")),
                    destName(destinations, member(b, "destinationId")), str(member(b, "prefix")),
                    str(member(b, "keepLatestCount")), str(member(b, "enabled"))});
  out.table(rows);
  return Err();
}

Err createVolumeBackup(const Panel& panel, const std::string& ref, const Options& f, Report& out) {
  auto [service, err] = resolveVolumed(panel, ref, f);
  if (err)
    return err;
  // The panel backs up a compose stack's volume through one of its
  // services: the one it stops with --stop-service and names the files by.
  if (service.Kind == "compose" && f.text("service").empty())
    return Err(refOf(service) + " is a compose stack: name the service that uses the volume with --service S");
  auto [dest, noDest] = pickDest(panel, f.text("dest"));
  if (noDest)
    return noDest;
  const std::string volume = f.text("volume");
  const std::string schedule = f.textOr("schedule", "0 2 * * *");
  const int64_t keep = f.number("keep", 7);
  json body = {{"name", f.textOr("name", volume)},
               {"volumeName", volume},
               {"prefix", f.text("prefix")},
               {"serviceType", service.Kind},
               {"turnOff", f.text("stop-service") == "true"},
               {"cronExpression", schedule},
               {"keepLatestCount", keep},
               {"enabled", !f.has("disabled")},
               {"destinationId", member(dest, "destinationId")},
               {service.Kind + "Id", service.ID}};
  if (service.Kind == "compose")
    body["serviceName"] = f.text("service");
  json made;
  if (Err refused = post(panel, "volumeBackups.create", body, &made))
    return unsupportedVolumeBackups(panel, refused);
  out.done("volume backup " + str(member(made, "volumeBackupId")) + " created for " + refOf(service) + " (volume " +
           volume + ", " + schedule + ", keep " + numberText(static_cast<double>(keep)) + ")");
  return Err();
}

// The panel runs the backup before it answers, and answers false only when
// it could not start it; how the run ended is in its deployment.
Err runVolumeBackup(const Panel& panel, const Target& target, const Options&, Report& out) {
  const svc& service = target.service;
  const std::string& id = target.id;
  if (Err refused = startVolumeBackup(panel, id))
    return refused;
  if (dryRun())
    return Err();
  out.done("volume backup " + id + " ran for " + refOf(service));
  return volumeBackupVerdict(panel, id);
}

// --NAME as true or false; `current` when it is not given.
json switchOr(const Options& f, const std::string& name, const json& current) {
  return f.has(name) ? json(f.text(name) == "true") : current;
}

// The panel's update takes the whole record: read it, change what the
// options say, send it back.
Err setVolumeBackup(const Panel& panel, const Target& target, const Options& f, Report& out) {
  const svc& service = target.service;
  const std::string& id = target.id;
  json current;
  if (Err failed = get(panel, "volumeBackups.one", {{"volumeBackupId", id}}, &current, Expect::Object))
    return failed;
  json body = {{"volumeBackupId", id}, {service.Kind + "Id", service.ID}};
  for (const char* key : kUpdated)
    body[key] = member(current, key);
  if (f.has("dest")) {
    auto [dest, noDest] = pickDest(panel, f.text("dest"));
    if (noDest)
      return noDest;
    body["destinationId"] = member(dest, "destinationId");
  }
  if (f.has("schedule"))
    body["cronExpression"] = f.text("schedule");
  if (f.has("keep"))
    body["keepLatestCount"] = f.number("keep", 7);
  if (f.has("prefix"))
    body["prefix"] = f.text("prefix");
  if (f.has("volume"))
    body["volumeName"] = f.text("volume");
  body["turnOff"] = switchOr(f, "stop-service", body["turnOff"]);
  body["enabled"] = switchOr(f, "enable", body["enabled"]);
  if (Err failed = post(panel, "volumeBackups.update", body))
    return failed;
  out.done("volume backup " + id + " updated");
  return Err();
}

Err removeVolumeBackup(const Panel& panel, const Target& target, const Options&, Report& out) {
  const std::string& id = target.id;
  if (Err failed = post(panel, "volumeBackups.delete", {{"volumeBackupId", id}}))
    return failed;
  out.done("volume backup " + id + " removed");
  return Err();
}

bool isAlnum(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string volumeNameProblem(const std::string& name) {
  bool fits = !name.empty() && isAlnum(name.front());
  for (char c : name)
    fits = fits && (isAlnum(c) || c == '_' || c == '.' || c == '-');
  if (fits)
    return "";
  return "Volume name must start with a letter or number and contain only letters, numbers, dots, underscores and "
         "hyphens (got " +
         quote(name) + ")";
}

Err cmdVolBackup(const Panel& panel, const Words& words, const Options& f, Report& out) {
  const std::string ref = wordAt(words, 1);
  return runAction({{"list", [&] { return listVolumeBackups(panel, ref, f, out); }},
                    {"create", [&] { return createVolumeBackup(panel, ref, f, out); }},
                    {"run", [&] { return onTarget(runVolumeBackup, panel, ref, f, out); }},
                    {"set", [&] { return onTarget(setVolumeBackup, panel, ref, f, out); }},
                    {"rm", [&] { return onTarget(removeVolumeBackup, panel, ref, f, out); }},
                    {"restore", [&] { return restoreVolumeBackup(panel, ref, f, out); }}},
                   wordAt(words, 0), kUsage);
}

}  // namespace vantorel
