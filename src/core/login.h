#pragma once

#include <string>

#include "core/options.h"

// The API key for a panel at `url` being added or edited: `--key` when it is
// not empty, else a new key made by logging in with `--user` and `--pass`.
// Stops the process when neither is given or the log-in fails.
std::string keyFor(const std::string& url, const F& f);

// A new API key for the panel at `url`, made by signing in with `email` and
// `password` and asking the panel to create a key named "vantorel". Never
// returns without a key: every failure stops the process. The password goes
// into the sign-in request and nowhere else.
std::string loginKey(const std::string& url, const std::string& email, const std::string& password);
