#pragma once

#include <cstdint>
#include <string>

namespace vantorel {

// The value of the environment variable `name`, "" when it is not set.
std::string envText(const char* name);

// The environment variable `name` read as a whole number (see
// `parseInt64`) when it is one from `least` to `most`; `fallback` when it is
// unset, empty, not such a number or out of that range.
int64_t envNumber(const char* name, int64_t fallback, int64_t least, int64_t most = INT64_MAX);

}  // namespace vantorel
