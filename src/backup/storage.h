#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "backup/instant.h"
#include "backup/s3_client.h"
#include "core/err.h"
#include "core/options.h"
#include "core/registry.h"

using json = nlohmann::json;

// The backup destination of `panel` that `want` names (its destinationId or
// its name, the earlier in the panel's list winning); the first destination
// when `want` is empty.
std::pair<json, Err> pickDest(const Panel& panel, const std::string& want);

// A storage client for destination record `dest` (endpoint, accessKey,
// secretAccessKey, region).
std::pair<std::unique_ptr<S3Client>, Err> destClient(const json& dest);

// A storage client for `endpoint`: TLS unless it begins with "http://"; a
// leading "https://" or "http://" is dropped, nothing else is changed.
std::pair<std::unique_ptr<S3Client>, Err> s3client(const std::string& endpoint, const std::string& accessKey,
                                                   const std::string& secretKey, const std::string& region);

enum class Wait { No, Yes };

// The most recently modified object of `bucket` under `prefix` (the first
// listed among equals). With `Wait::Yes` the listing is repeated, up to 24
// times, until that object is later than `since`.
std::pair<ObjectEntry, Err> newest(S3Client& client, const std::string& bucket, const std::string& prefix,
                                   const Instant& since, Wait wait);

// Copy `entry` of `bucket` to the mirror target that the options `f` and
// the VANTOREL_TO_* variables name, under PREFIX/PANEL/FILE, streaming it
// without touching local disk. Reports "copied to BUCKET/KEY".
Err mirror(S3Client& source, const std::string& bucket, const std::string& panelName, const F& f,
           const ObjectEntry& entry);

// Whether the options or the environment ask for mirroring: --to-endpoint
// given at all, or VANTOREL_TO_ENDPOINT not empty.
bool mirrorWanted(const F& f);

// The last element of `key`: what follows its last "/".
std::string lastElement(const std::string& key);
