#pragma once

#include <string>
#include <utility>

#include "core/err.h"

// Whole-file reads and writes of local files that options name.

// The whole content of the file at `path`. Fails with "open PATH: cause" or
// "read PATH: cause", the cause as the operating system words it.
std::pair<std::string, Err> readLocalFile(const std::string& path);

// Create a new file `stem` + `extension`, readable and writable by the owner
// only, holding `content`. The name is never one that exists already (a
// file, a folder or a symbolic link): a taken name becomes `stem`-1 +
// `extension`, -2 and so on. Returns the name used, and fails with
// "open PATH: cause" or "write PATH: cause".
std::pair<std::string, Err> createPrivateFile(const std::string& stem, const std::string& extension,
                                              const std::string& content);
