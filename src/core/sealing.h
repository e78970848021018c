#pragma once

#include <string>
#include <utility>

#include "core/err.h"

// The stored form of `key`: sealed under VANTOREL_PASSPHRASE when it is set
// and `key` is not sealed already, otherwise `key` unchanged.
std::string seal(const std::string& key);

// The plain key of a `stored` text: plain keys unchanged, sealed ones opened
// with VANTOREL_PASSPHRASE, or an error saying why they cannot be opened.
std::pair<std::string, Err> unseal(const std::string& stored);
