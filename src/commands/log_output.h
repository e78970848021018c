#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/report.h"
#include "panel/catalogue.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// One line of a log as a command shows it: in text mode `prefix` and the
// line, both made safe for a terminal; in JSON mode a record with "panel"
// (`panel`), "line" and, when the line starts with a timestamp, "time"
// (then "line" is the rest).
void showLogLine(Report& out, const std::string& panel, const std::string& prefix, const std::string& line);

// Show the log of `deployment` (an object of the deployment listing) of
// `service` until it is finished and the stream has gone idle; `giveUp`,
// when given, is asked on a steady tick while the deployment runs, while
// lines flow too, and ends the reading when it says so.
Err showDeploymentLog(const Panel& panel, const svc& service, const nlohmann::json& deployment, Report& out,
                      const std::function<bool()>& giveUp);

}  // namespace vantorel
