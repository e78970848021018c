#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/command_line.h"
#include "commands/report.h"
#include "panel/registry.h"
#include "storage/instant.h"
#include "storage/s3_client.h"
#include "util/err.h"

namespace vantorel {

// The steps that `backup` and `dbbackup` share once a backup exists on a
// destination: find the new file, download it, mirror it.

// The step after a backup was triggered: when `--download` or mirroring is
// asked for, wait for the new file under `prefix` of destination `dest`
// (modified later than a minute before `start`), download it and/or mirror
// it. Does nothing, and contacts no storage, when neither is asked for.
Err afterBackup(const Panel& panel, const nlohmann::json& dest, const std::string& prefix, const Instant& start,
                const Options& f, Report& out);

// `err` of a panel call about destination `dest` without the destination's
// secret key: the panel's error for a failed storage command quotes the
// command line, secret and all.
Err withoutSecrets(const Err& err, const nlohmann::json& dest);

// A storage client for destination record `dest` (endpoint, accessKey,
// secretAccessKey, region).
Result<std::unique_ptr<S3Client>> destClient(const nlohmann::json& dest);

// Download `entry` of `bucket` into folder `dir` (made with its parents,
// 0755) as PANEL-FILE, and report "downloaded PATH".
Err downloadInto(S3Client& client, const std::string& bucket, const std::string& panelName, const std::string& dir,
                 const ObjectEntry& entry, Report& out);

// Copy `entry` of `bucket` to the mirror target that the options `f` and
// the VANTOREL_TO_* variables name, under PREFIX/PANEL/FILE, streaming it
// without touching local disk. Reports "copied to BUCKET/KEY".
Err mirror(S3Client& source, const std::string& bucket, const std::string& panelName, const Options& f,
           const ObjectEntry& entry, Report& out);

// Whether the options or the environment ask for mirroring: --to-endpoint
// given at all, or VANTOREL_TO_ENDPOINT not empty.
bool mirrorWanted(const Options& f);

}  // namespace vantorel
