#include "panel/destinations.h"

#include "panel/api_client.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

Result<json> pickDest(const Panel& panel, const std::string& want) {
  json answer;
  if (Err err = get(panel, "destination.all", json::object(), &answer))
    return {json(), err};
  std::vector<json> destinations = list(answer);
  if (destinations.empty())
    return {json(), Err("no backup destination configured in panel")};
  if (want.empty())
    return {destinations.front(), Err()};
  for (const auto& dest : destinations)
    if (str(member(dest, "destinationId")) == want || str(member(dest, "name")) == want)
      return {dest, Err()};
  return {json(), Err("destination " + quote(want) + " not found")};
}

}  // namespace vantorel
