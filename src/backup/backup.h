#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "backup/instant.h"
#include "backup/s3_client.h"
#include "core/err.h"
#include "core/options.h"
#include "core/registry.h"

using json = nlohmann::json;

// The step after a backup was triggered: when `--download` or mirroring is
// asked for, wait for the new file under `prefix` of destination `dest`
// (modified later than a minute before `start`), download it and/or mirror
// it. Does nothing, and contacts no storage, when neither is asked for.
Err afterBackup(const Panel& panel, const json& dest, const std::string& prefix, const Instant& start, const F& f);

// Download `entry` of `bucket` into folder `dir` (made with its parents,
// 0755) as PANEL-FILE, and report "downloaded PATH".
Err downloadInto(S3Client& client, const std::string& bucket, const std::string& panelName, const std::string& dir,
                 const ObjectEntry& entry);

// `path` with repeated separators, "." elements and resolvable ".."
// elements removed; "." when nothing is left.
std::string cleanPath(const std::string& path);
