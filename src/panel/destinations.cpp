/*
 * Fetches the panel's backup destinations and searches them in list order: picking one makes a
 * fresh request, while turning an id into a name uses a list the caller already holds.
 */
#include "panel/destinations.h"

#include "panel/api_client.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

Result<std::vector<json>> destinationsOf(const Panel& panel) {
  json answer;
  if (Err err = get(panel, "destination.all", json::object(), &answer))
    return {{}, err};
  return {list(answer), Err()};
}

Result<json> pickDest(const Panel& panel, const std::string& want) {
  auto [destinations, err] = destinationsOf(panel);
  if (err)
    return {json(), err};
  // Must come before front() below, which is undefined on an empty vector.
  if (destinations.empty())
    return {json(), Err("no backup destination configured in panel")};
  if (want.empty())
    return {destinations.front(), Err()};
  // One pass tests both members, so a first entry named "x" wins over a second whose id is "x".
  for (const auto& dest : destinations)
    if (str(member(dest, "destinationId")) == want || str(member(dest, "name")) == want)
      return {dest, Err()};
  return {json(), Err("destination " + quote(want) + " not found")};
}

std::string destinationName(const std::vector<json>& destinations, const std::string& id) {
  for (const json& dest : destinations)
    if (str(member(dest, "destinationId")) == id)
      return str(member(dest, "name"));
  return "";
}

}  // namespace vantorel
