/*
 * Triggers a panel's web-server backup and follows its file to the places asked for. cmdBackup
 * picks the destination, finds or creates the matching configuration, notes the time and triggers
 * the run. It then gives the configuration's prefix and that time to afterBackup, which waits for
 * the new file and downloads or mirrors it. The order matters, since each step uses what the one
 * before it found, and a failed step returns its Err at once.
 */
#include <sys/stat.h>

#include <cerrno>

#include "backup/backup.h"
#include "backup/storage.h"
#include "core/api_client.h"
#include "core/output.h"
#include "core/readers.h"
#include "main/commands.h"

namespace {

// The web-server backup configuration for destination `dest`, or null. A
// failing listing counts as not found. The listing is the record of the
// key's user: `userId` receives its id (kept when the listing fails), since
// the panel lists only the configurations that name their user.
json webServerConfig(const Panel& panel, const json& dest, json* userId) {
  json answer;
  if (get(panel, "user.getBackups", json::object(), &answer))
    return json();
  // An answer without an id leaves `userId` untouched, so it stays null for the check in
  // cmdBackup.
  if (!member(answer, "id").is_null())
    *userId = member(answer, "id");
  const std::string destinationId = str(member(dest, "destinationId"));
  // Both fields must match, or a configuration of another type for the same destination would be
  // triggered. The first match wins.
  for (const auto& config : list(member(answer, "backups")))
    if (str(member(config, "databaseType")) == "web-server" && str(member(config, "destinationId")) == destinationId)
      return config;
  return json();
}

// Create every missing folder of `dir` with permissions 0755.
void makeFolders(const std::string& dir) {
  // The search starts behind the first character so that the root of an absolute path is not a
  // part: "/a/b" makes "/a" and then "/a/b". In the last round no slash is found and the part is
  // the whole path.
  for (size_t slash = dir.find('/', 1); ; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    // A folder that already exists is the normal case. After any other failure the deeper folders
    // could not be made either.
    if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
      return;
    if (slash == std::string::npos)
      return;
  }
}

}  // namespace

// Works on the text alone and does not look at the disk, so symbolic links are not resolved.
std::string cleanPath(const std::string& path) {
  const bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  // The bound includes the length itself, so an empty path and the empty part after a final slash
  // still get their round; the next start then lies past the end.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      // ".." removes the part before it. With none to remove it is kept in a relative path and
      // dropped at the root: "a/../../b" gives "../b" and "/../b" gives "/b".
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!rooted)
        parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i)
    out += (i ? "/" : "") + parts[i];
  return out.empty() ? "." : out;
}

Err downloadInto(S3Client& client, const std::string& bucket, const std::string& panelName, const std::string& dir,
                 const ObjectEntry& entry) {
  makeFolders(dir);
  // Folder "./out/", panel "prod" and key "x/db.gz" give "out/prod-db.gz". The panel's name keeps
  // equally named files of different panels apart.
  const std::string path = cleanPath(dir + "/" + panelName + "-" + lastElement(entry.key));
  if (Err err = client.download(bucket, entry.key, path))
    return err;
  done("downloaded " + path);
  return Err();
}

Err afterBackup(const Panel& panel, const json& dest, const std::string& prefix, const Instant& start, const F& f) {
  const std::string dir = f.s("download");
  if (dir.empty() && !mirrorWanted(f))
    return Err();
  auto [client, err] = destClient(dest);
  if (err)
    return err;
  const std::string bucket = str(member(dest, "bucket"));
  // The minute of slack allows for a storage clock that runs behind this machine's: a start at
  // 12:00:30 accepts files later than 11:59:30.
  const Instant since{start.millis - 60000, start.offsetMinutes};
  auto [entry, missing] = newest(*client, bucket, prefix, since, Wait::Yes);
  if (missing)
    return missing;
  // The download and the mirror use the same entry, so both deliver the same file. A failed
  // download returns before any mirroring.
  if (!dir.empty())
    if (Err failed = downloadInto(*client, bucket, panel.Name, dir, entry))
      return failed;
  if (mirrorWanted(f))
    return mirror(*client, bucket, panel.Name, f, entry);
  return Err();
}

Err cmdBackup(const Panel& panel, const F& f) {
  auto [dest, err] = pickDest(panel, f.s("dest"));
  if (err)
    return err;
  // Filled by the lookup even when no configuration matches, which is when the new one needs it.
  json userId;
  json config = webServerConfig(panel, dest, &userId);
  if (config.is_null()) {
    json body = {{"schedule", "0 0 * * *"},
                 {"enabled", false},
                 {"prefix", "dokploy-web-server"},
                 {"destinationId", member(dest, "destinationId")},
                 {"keepLatestCount", f.n("keep", 5)},
                 {"database", "dokploy"},
                 {"databaseType", "web-server"}};
    // Without its user the panel stores a configuration that no listing
    // shows, and every later run would add another.
    if (!userId.is_null())
      body["userId"] = userId;
    if (Err failed = post(panel, "backup.create", body))
      return failed;
    // The answer to the creation is not read, so a second listing has to supply the backupId and
    // the prefix.
    config = webServerConfig(panel, dest, &userId);
    if (config.is_null())
      return Err("created backup config but cannot find it");
  }
  // Taken before the call, because the file may be written while the call is still running.
  const Instant start = now();
  if (Err failed = post(panel, "backup.manualBackupWebServer", {{"backupId", member(config, "backupId")}}))
    return failed;
  done("web-server backup triggered to " + str(member(dest, "name")));
  // The prefix comes from the configuration, since one that already existed may use another than
  // the one set above.
  return afterBackup(panel, dest, str(member(config, "prefix")), start, f);
}
