#pragma once

#include <string>
#include <utility>

#include "core/err.h"

// Whole-file reads and writes of local files that options name.

// The whole content of the file at `path`. Fails with "open PATH: cause" or
// "read PATH: cause", the cause as the operating system words it.
std::pair<std::string, Err> readLocalFile(const std::string& path);

// Create or overwrite the file at `path` with `content`, readable and
// writable by the owner only (an existing file is narrowed to that mode
// too). Fails with "open PATH: cause", "chmod PATH: cause" or
// "write PATH: cause".
Err writePrivateFile(const std::string& path, const std::string& content);
