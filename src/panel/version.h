#pragma once

#include <nlohmann/json.hpp>

#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// The version a panel reports (settings.getDokployVersion: "v0.30.2" on
// current panels, "0.20.1" on older ones), asked at most once per panel
// record and its copies, whichever thread asks first; every later caller
// gets the same answer, a failure included.
Result<nlohmann::json> panelVersion(const Panel& panel);

// The version of `panel` as a text for a message: "unknown" when it cannot
// be read or is empty.
std::string versionText(const Panel& panel);

}  // namespace vantorel
