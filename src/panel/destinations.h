#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// The backup destinations of `panel` (GET destination.all), in the panel's
// order. They hold storage secrets: read names and ids from them, never
// print them whole.
Result<std::vector<nlohmann::json>> destinationsOf(const Panel& panel);

// The backup destination of `panel` that `want` names (its destinationId or
// its name, the earlier in the panel's list winning); the first destination
// when `want` is empty.
Result<nlohmann::json> pickDest(const Panel& panel, const std::string& want);

// The name of destination `id` among `destinations`; "" when it is not
// there.
std::string destinationName(const std::vector<nlohmann::json>& destinations, const std::string& id);

}  // namespace vantorel
