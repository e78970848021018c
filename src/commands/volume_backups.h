#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "panel/catalogue.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// What `volbackup` and the volume restore share: the services that have
// volume backups and the panel's listing of them.

// The service that `ref` names (in --env of `f`) when it is an application
// or a compose stack; any other kind fails as "REF has kind "KIND";
// `supported`" ("volume backups support application/compose").
Result<svc> volumedService(const Panel& panel, const std::string& ref, const Options& f,
                           const std::string& supported);

// The volume backups of `service`, newest first as the panel lists them.
// Fails when the listing fails; a 404 means that the panel has no volume
// backups at all, and the error then names its version.
Result<std::vector<nlohmann::json>> volumeBackupsOf(const Panel& panel, const svc& service);

// `err` of a volumeBackups procedure that never answers 404 about a record
// (list, create): a 404 there means the panel has no such procedures, and
// the error names its version. Other errors, or a version that cannot be
// read, come back as they are.
Err unsupportedVolumeBackups(const Panel& panel, const Err& err);

// Start volume backup `id` (volumeBackups.runManually): the panel runs it
// before it answers, and answers false only when it could not start it.
Err startVolumeBackup(const Panel& panel, const std::string& id);

// The verdict of the run of volume backup `id` that just ended: its newest
// deployment, failed or not.
Err volumeBackupVerdict(const Panel& panel, const std::string& id);

// The key prefixes (as `filePrefixesOf`) under which volume backup `config`
// of a service of `kind` named `appName` writes the files of `volume`: the
// panel names them by the service (a compose stack's by the service that
// uses the volume) and the volume.
std::vector<std::string> volumeFilePrefixes(const nlohmann::json& config, const std::string& appName,
                                            const std::string& kind, const std::string& volume);

}  // namespace vantorel
