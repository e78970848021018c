#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "util/err.h"

namespace vantorel {

// The record of one migration from SRC[:PROJ] to DST[:PROJ2]: its steps as
// planned on the first run, which are done, and what each produced (a
// backup's file, a temporary backup's id). It lives in the user's state
// folder, readable by its owner only, and is replaced whole after every
// step, so an interrupted run leaves it as it was after the last step done.
// It never holds a secret: names, ids, keys of files and digests.

// What a step does.
enum class StepKind {
  Configure,          // apply the configuration to the target
  StopSource,         // stop an application or compose stack on the source
  MakeTempBackup,     // a temporary database backup on the source
  BackUp,             // run a database backup on the source
  MakeTempVolumeBackup,
  BackUpVolume,       // run a volume backup on the source
  Carry,              // copy the file from the source's storage to the target's
  DeployTarget,       // deploy a service on the target
  Restore,            // restore a database on the target
  RestoreVolume,      // restore a volume on the target
  DisableBackups,     // the source's backups of a database, disabled
  DisableSchedule,    // a schedule of a service of the source, disabled
  StopSourceDatabase, // stop a database on the source
  RemoveTempBackup,
  RemoveTempVolumeBackup,
};

// The step kind's name in the journal and in records ("back-up").
const char* stepKindName(StepKind kind);
// The kind named `name`; false when no kind has that name.
bool stepKindNamed(const std::string& name, StepKind& kind);

// One step of a migration.
struct MigrationStep {
  StepKind kind = StepKind::Configure;
  std::string line;     // as the plan shows it: "back up shop:production/db on prod"
  std::string item;     // the data it belongs to: "shop:production/db", "shop:production/api volume data"
  std::string panel;    // the panel it acts on
  std::string project, env, service, serviceKind;  // the service it acts on, as that panel names it
  std::string volume;   // a volume step's volume
  std::string dest;     // the destination it uses, by name on `panel`
  std::string sourceDest;  // a carry's destination on the source, by name
  std::string id;       // the source's backup or schedule it acts on, when it is known in advance
  bool done = false;

  // "PROJECT:ENV/NAME" of the service (records, errors); "" for the
  // configuration.
  std::string place() const;
};

// What the steps of one item (a database, a volume) produced so far.
struct ItemResult {
  std::string file;        // the key of the backup file, on the source's storage and the target's
  int64_t size = 0;
  std::string etag;        // the storage's digest of the file as listed
  std::string sha256;      // the bytes' SHA-256, where the tool moved them
  std::string tempBackup;  // the id of the temporary backup made for it
};

struct Journal {
  std::string from, to;  // "prod:shop", "new:shop"
  std::string options;   // the options the steps were planned with
  std::vector<MigrationStep> steps;
  std::vector<std::string> made;  // services the configuration made on the target: "shop:production/db"
  std::map<std::string, ItemResult> items;

  size_t doneCount() const;
  bool finished() const { return !steps.empty() && doneCount() == steps.size(); }
  bool madeHere(const std::string& place) const;
};

// Where the journal of the migration from `from` to `to` lives:
// $XDG_STATE_HOME/vantorel/ (an absolute XDG_STATE_HOME), else
// ~/.local/state/vantorel/, as migrate-FROM-to-TO.json with FROM and TO
// percent-encoded.
std::string journalPath(const std::string& from, const std::string& to);

// The journal at `path`; `found` false (and no error) when there is none.
// Fails on a file that cannot be read or is not a journal: it is never
// overwritten then.
Result<Journal> readJournal(const std::string& path, bool& found);

// Replace the journal at `path` with `journal` atomically, made readable
// and writable by its owner only, its folder made as needed.
Err writeJournal(const std::string& path, const Journal& journal);

// Forget the journal at `path` (none there is no error).
Err removeJournal(const std::string& path);

}  // namespace vantorel
