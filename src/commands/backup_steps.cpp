/*
 * Takes a backup from the moment the panel has started it to a local file, a second storage, or
 * both. afterBackup builds a client from the destination record, waits for the newest file under
 * the given prefixes, then hands that one entry first to downloadInto and then to mirror; both can
 * also be called directly with an entry found another way. Their transfers share one option table,
 * which supplies ranges and defaults as well as the help text. The remaining functions map
 * database kinds to panel procedures, build request bodies and key prefixes, and mask secrets in
 * text the panel quotes back.
 */
#include "commands/backup_steps.h"

#include <algorithm>
#include <map>
#include <regex>

#include "storage/newest.h"
#include "commands/transfer_progress.h"
#include "storage/object_transfer.h"
#include "util/dry_run.h"
#include "util/env.h"
#include "util/files.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The option's last value when not empty, else the environment variable.
std::string setting(const Options& f, const std::string& option, const char* variable) {
  std::string value = f.text(option);
  return value.empty() ? envText(variable) : value;
}

std::string trimSlashes(const std::string& text) {
  // Only the ends are trimmed: in "/a/b//" the first other character is at 1 and the last at 3, so
  // three characters, "a/b", remain. Empty text and text of slashes alone leave here early, since
  // substr would throw on npos.
  size_t start = text.find_first_not_of('/');
  if (start == std::string::npos)
    return "";
  return text.substr(start, text.find_last_not_of('/') - start + 1);
}

}  // namespace

std::string manualBackupProcedure(const std::string& kind) {
  // This table also decides backsUp, so a kind added here is accepted by every dbbackup action
  // that resolves a service. The kind is compared exactly, case included.
  static const std::map<std::string, std::string> table = {
      {"postgres", "backup.manualBackupPostgres"},
      {"mysql", "backup.manualBackupMySql"},
      {"mariadb", "backup.manualBackupMariadb"},
      {"mongo", "backup.manualBackupMongo"},
  };
  auto found = table.find(kind);
  return found == table.end() ? "" : found->second;
}

bool backsUp(const std::string& kind) {
  return !manualBackupProcedure(kind).empty();
}

json backupUpdateBody(const json& current) {
  // setBackup starts from this body and overwrites only what the user changed, so a member dropped
  // here would be missing from each update it sends.
  return {{"backupId", str(member(current, "backupId"))},
          {"schedule", str(member(current, "schedule"))},
          {"prefix", str(member(current, "prefix"))},
          {"destinationId", str(member(current, "destinationId"))},
          {"database", str(member(current, "database"))},
          {"databaseType", member(current, "databaseType")},
          {"enabled", member(current, "enabled")},
          {"keepLatestCount", member(current, "keepLatestCount")},
          {"serviceName", member(current, "serviceName")},
          {"metadata", member(current, "metadata")}};
}

std::string keyPrefix(const std::string& prefix) {
  // Blanks go first so that the slashes behind them can be reached: " /db/ " becomes "/db/", then
  // "db", and gets its single slash back as "db/".
  const std::string text = trimSlashes(trim(prefix));
  return text.empty() ? "" : text + "/";
}

std::vector<std::string> filePrefixesOf(const json& config, const std::string& tail) {
  const std::string prefix = keyPrefix(str(member(config, "prefix"))) + tail;
  const std::string appName = str(member(config, "appName"));
  if (appName.empty())
    return {prefix};
  // With appName "shop", prefix "/db/" and no tail this gives "shop/db/" and "db/". The plain
  // prefix stays last and the list is never empty; afterBackup relies on both when it calls
  // back().
  return {appName + "/" + prefix, prefix};
}

std::string withoutSecrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.size() < 4)
      continue;
    // The search resumes behind the three asterisks just written, so the mask itself is never
    // searched again and the loop ends even for a secret made of asterisks.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  // Group 1 is the flag's name, group 3 the "=" or blanks after it, group 4 the value. The quoted
  // forms let a value with blanks go as a whole: --password 'a b' becomes --password ***. Being
  // static, both patterns are compiled once.
  static const std::regex flag(
      R"((--?[A-Za-z0-9_-]*(secret|password|passwd|token|pass)[A-Za-z0-9_-]*)(=|\s+)("[^"]*"|'[^']*'|[^\s"']+))",
      std::regex::icase);
  static const std::regex variable(R"(\b([A-Za-z_]*(PASSWORD|SECRET|TOKEN)[A-Za-z_]*=)("[^"]*"|'[^']*'|[^\s"']+))",
                                   std::regex::icase);
  // Flags are masked first, then variables. In the second pattern group 1 already holds the "=",
  // so PGPASSWORD=abc becomes PGPASSWORD=*** without a separate separator group.
  return std::regex_replace(std::regex_replace(text, flag, "$1$3***"), variable, "$1***");
}

Err withoutSecrets(const Err& err, const json& dest) {
  // The destination's own key goes whatever its length.
  const Err clean = err.redacted(str(member(dest, "secretAccessKey")));
  // The list is empty because the key was handled above; this pass is for flags and variables that
  // name a secret.
  return clean.withText(withoutSecrets(clean.text(), {}));
}

Result<std::unique_ptr<S3Client>> destClient(const json& dest) {
  return s3client(str(member(dest, "endpoint")), str(member(dest, "accessKey")), str(member(dest, "secretAccessKey")),
                  str(member(dest, "region")));
}

bool mirrorWanted(const Options& f) {
  return f.has("to-endpoint") || !envText("VANTOREL_TO_ENDPOINT").empty();
}

const std::vector<OptionDoc>& transferOptions() {
  static const TransferSettings defaults;
  // transferSettingsOf reads these entries by position, 0 for the parallel count and 1 for the
  // part size, so their order must not change without it. The part size is listed in MiB but kept
  // in bytes, hence the division here and the multiplication there.
  static const std::vector<OptionDoc> options = {
      {"transfer-parallel", "N", "move N parts of a file at once",
       {ValueRule::Kind::Number, "", kLeastTransferParallel, kMostTransferParallel}, defaults.parallel,
       "VANTOREL_TRANSFER_PARALLEL"},
      {"part-size", "MiB", "move a file in parts of MiB mebibytes",
       {ValueRule::Kind::Number, "", kLeastPartMiB, kMostPartMiB}, defaults.partSize / kMiB, "VANTOREL_PART_SIZE"},
  };
  return options;
}

TransferSettings transferSettingsOf(const Options& f) {
  TransferSettings settings;
  settings.parallel = static_cast<int>(numberOf(f, transferOptions()[0]));
  settings.partSize = numberOf(f, transferOptions()[1]) * kMiB;
  return settings;
}

namespace {

// A transfer's options for `f`, its progress shown as PANEL: FILE.
TransferOptions transferOptions(const Options& f, TransferProgress& progress) {
  TransferOptions options;
  options.settings = transferSettingsOf(f);
  // The callback holds a reference, so `progress` must outlive the transfer; both callers declare
  // it before the transfer and keep it until they return.
  options.progress = [&progress](int64_t done, int64_t total) { progress.update(done, total); };
  return options;
}

// What a finished transfer reports beside its message: the SHA-256, the
// bytes and the seconds in JSON mode; "sha256 HEX  NAME" (as sha256sum
// writes it) under the message in text mode.
void reportTransfer(Report& out, const std::string& message, const TransferResult& moved, const std::string& name) {
  out.done(message,
           {{"sha256", moved.sha256}, {"bytes", std::to_string(moved.bytes)}, {"seconds", fixed(moved.seconds, 3)}},
           "sha256 " + moved.sha256 + "  " + name);
}

}  // namespace

Err mirror(S3Client& source, const std::string& bucket, const std::string& panelName, const Options& f,
           const ObjectEntry& entry, Report& out) {
  const std::string targetBucket = setting(f, "to-bucket", "VANTOREL_TO_BUCKET");
  // The client is built before the dry-run check, so an error in the target's settings also shows
  // in a dry run. The region comes from its option alone, with no variable behind it.
  auto [target, err] = s3client(setting(f, "to-endpoint", "VANTOREL_TO_ENDPOINT"),
                                setting(f, "to-access", "VANTOREL_TO_ACCESS"),
                                setting(f, "to-secret", "VANTOREL_TO_SECRET"), f.text("to-region"));
  if (err)
    return err;
  std::string fileName = entry.key;
  while (!fileName.empty() && fileName.back() == '/')
    fileName.pop_back();
  // Prefix "offsite", panel "main" and key "shop/db/x.gz" give "offsite/main/x.gz". Without a
  // prefix the text starts with a slash, which the trimming removes.
  const std::string targetKey = trimSlashes(f.text("to-prefix") + "/" + panelName + "/" + lastElement(fileName));
  if (dryRun()) {  // not even the source is read
    wouldDo("copy " + objectName(bucket, entry.key) + " to " + objectName(targetBucket, targetKey));
    return Err();
  }
  TransferProgress progress(panelName + ": copy " + lastElement(fileName), !out.json());
  auto [moved, failed] =
      copyObject(source, bucket, entry.key, entry.size, *target, targetBucket, targetKey, transferOptions(f, progress));
  if (failed)
    return failed;
  const std::string copied = targetBucket + "/" + targetKey;
  reportTransfer(out, "copied to " + copied, moved, copied);
  return Err();
}

Err downloadInto(S3Client& client, const std::string& bucket, const std::string& panelName, const std::string& dir,
                 const ObjectEntry& entry, const Options& f, Report& out) {
  if (!dryRun())
    makeFolders(dir, 0755);
  // The panel's name in front keeps files of the same name from different panels apart in one
  // folder: "main-x.gz" beside "test-x.gz".
  const std::string path = cleanPath(dir + "/" + panelName + "-" + lastElement(entry.key));
  TransferProgress progress(panelName + ": " + lastElement(entry.key), !out.json());
  auto [moved, err] = downloadObject(client, bucket, entry.key, entry.size, path, transferOptions(f, progress));
  if (err)
    return err;
  reportTransfer(out, "downloaded " + path, moved, path);
  return Err();
}

Err afterBackup(const Panel& panel, const json& dest, const std::vector<std::string>& prefixes, const Instant& start,
                const Options& f, Report& out) {
  const std::string dir = f.text("download");
  if (dir.empty() && !mirrorWanted(f))
    return Err();
  auto [client, err] = destClient(dest);
  if (err)
    return err;
  const std::string bucket = str(member(dest, "bucket"));
  if (dryRun()) {  // no new file is coming to wait for
    // The file's name is not known yet, so the message names a place only: the last prefix, which
    // is the one without the appName.
    const std::string next = "the new backup file under " + objectName(bucket, prefixes.back());
    if (!dir.empty())
      wouldDo("download " + next + " to " + dir);
    if (mirrorWanted(f))
      wouldDo("copy " + next + " to " + objectName(setting(f, "to-bucket", "VANTOREL_TO_BUCKET"),
                                                trimSlashes(f.text("to-prefix") + "/" + panel.Name)));
    return Err();
  }
  // The limit lies 60000 ms before the start, so a file still counts when the storage's clock runs
  // up to a minute behind this machine's: a start at 12:00:00 accepts files from after 11:59:00.
  const Instant since{start.millis - 60000, start.offsetMinutes};
  auto [entry, missing] = newest(*client, bucket, prefixes, since, Wait::Yes);
  if (missing)
    return missing;
  // A failed download returns here, so the mirror copy is not attempted after it.
  if (!dir.empty())
    if (Err failed = downloadInto(*client, bucket, panel.Name, dir, entry, f, out))
      return failed;
  if (mirrorWanted(f))
    return mirror(*client, bucket, panel.Name, f, entry, out);
  return Err();
}

}  // namespace vantorel
