#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/option_rule.h"
#include "commands/report.h"
#include "panel/registry.h"
#include "storage/instant.h"
#include "storage/part_plan.h"
#include "storage/s3_client.h"
#include "util/err.h"

namespace vantorel {

// The steps that `backup` and `dbbackup` share once a backup exists on a
// destination: find the new file, download it, mirror it.

// The step after a backup was triggered: when `--download` or mirroring is
// asked for, wait for the new file under one of `prefixes` (see
// `filePrefixesOf`) of destination `dest` (modified later than a minute
// before `start`), download it and/or mirror it. Does nothing, and contacts
// no storage, when neither is asked for.
Err afterBackup(const Panel& panel, const nlohmann::json& dest, const std::vector<std::string>& prefixes,
                const Instant& start, const Options& f, Report& out);

// Where the panel writes the files of backup configuration `config`: under
// APPNAME/PREFIX/ where the configuration has an appName (newer panels),
// then under PREFIX/ (older ones), PREFIX as `keyPrefix` writes it, each
// followed by `tail` (how a file's name begins). Without a prefix, an
// appName and a tail the second is "", the whole bucket.
std::vector<std::string> filePrefixesOf(const nlohmann::json& config, const std::string& tail = "");

// The procedure that starts a manual backup of a database of `kind`
// ("backup.manualBackupPostgres"); "" for a kind without one.
std::string manualBackupProcedure(const std::string& kind);
// Whether databases of `kind` have backups (a manual backup procedure).
bool backsUp(const std::string& kind);

// The body of backup.update that sends backup configuration `current` (as
// backup.one or a service's record holds it) back unchanged: its ten
// members, texts as text and the rest as received (absent: null).
nlohmann::json backupUpdateBody(const nlohmann::json& current);

// `prefix` as the panel puts it into a key: without blanks and slashes at
// either end, then with one slash after it; "" stays "".
std::string keyPrefix(const std::string& prefix);

// `text` with every value of `secrets` (of four bytes or more: a shorter one
// cannot be told from ordinary words), and the value of every command-line
// flag (--s3-secret-access-key=..., --password '...') and variable
// (PGPASSWORD=...) that names a secret, written as "***": for the commands
// that the panel quotes back.
std::string withoutSecrets(std::string text, const std::vector<std::string>& secrets);

// `err` of a panel call about destination `dest` without the destination's
// secret key, nor any secret that `withoutSecrets` finds: the panel's error
// for a failed storage command quotes the command line, secret and all.
Err withoutSecrets(const Err& err, const nlohmann::json& dest);

// A storage client for destination record `dest` (endpoint, accessKey,
// secretAccessKey, region).
Result<std::unique_ptr<S3Client>> destClient(const nlohmann::json& dest);

// Download `entry` of `bucket` into folder `dir` (made with its parents,
// 0755) as PANEL-FILE, in parts as the options `f` set them
// (`transferSettingsOf`), showing progress on a terminal; report
// "downloaded PATH" with the file's SHA-256, size and time.
Err downloadInto(S3Client& client, const std::string& bucket, const std::string& panelName, const std::string& dir,
                 const ObjectEntry& entry, const Options& f, Report& out);

// Copy `entry` of `bucket` to the mirror target that the options `f` and
// the VANTOREL_TO_* variables name, under PREFIX/PANEL/FILE, through memory
// without touching local disk, in parts as `downloadInto` moves them.
// Reports "copied to BUCKET/KEY" with the SHA-256, size and time.
Err mirror(S3Client& source, const std::string& bucket, const std::string& panelName, const Options& f,
           const ObjectEntry& entry, Report& out);

// The options of how backup files move (--transfer-parallel, --part-size),
// as the command table lists them: their ranges, defaults and variables.
const std::vector<OptionDoc>& transferOptions();

// How the options `f` ask transfers to run, read as `transferOptions`
// describe them (`numberOf`).
TransferSettings transferSettingsOf(const Options& f);

// Whether the options or the environment ask for mirroring: --to-endpoint
// given at all, or VANTOREL_TO_ENDPOINT not empty.
bool mirrorWanted(const Options& f);

}  // namespace vantorel
