/*
 * Reduces an organization.all answer to one id, looking at the first record alone; a refused call
 * and an empty list both give an empty string, so callers cannot tell them apart.
 */
#include "panel/organisations.h"

#include "panel/api_client.h"
#include "util/readers.h"

namespace vantorel {

using nlohmann::json;

std::string firstOrganisation(const json& orgs) {
  std::vector<json> all = list(orgs);
  if (all.empty())
    return "";
  for (const char* name : {"id", "organizationId"}) {
    const json& id = member(all.front(), name);
    if (id.is_string() && !id.get<std::string>().empty())
      return id.get<std::string>();
  }
  return "";
}

std::string firstOrganisationOf(const Panel& panel) {
  json orgs;
  if (call(panel, "GET", "organization.all", nullptr, &orgs))
    return "";
  return firstOrganisation(orgs);
}

}  // namespace vantorel
