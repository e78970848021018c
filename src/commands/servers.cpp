// servers [NAME] [--check]: the panel's managed servers.
#include "commands/commands.h"
#include "panel/api_client.h"
#include "util/readers.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The CHECK cell: the panel's verdict on `server`, or the reason it gave none.
std::string validation(const Panel& panel, const json& server) {
  json answer;
  if (Err e = get(panel, "server.validate", json{{"serverId", member(server, "serverId")}}, &answer))
    return "error: " + e.text();
  return compact(answer);
}

}  // namespace

Err cmdServers(const Panel& panel, const Options& f, Report& out) {
  json answer;
  if (Err e = get(panel, "server.all", json::object(), &answer))
    return e;
  Table rows = {{"NAME", "IP", "PORT", "TYPE", "STATUS", "ID", "CHECK"}};
  for (const json& server : list(answer)) {
    std::string check = f.has("check") ? validation(panel, server) : "";
    rows.push_back({str(member(server, "name")), str(member(server, "ipAddress")), str(member(server, "port")),
                    str(member(server, "serverType")), str(member(server, "serverStatus")),
                    str(member(server, "serverId")), check});
  }
  out.table(rows);
  return Err();
}

}  // namespace vantorel
