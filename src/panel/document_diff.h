#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "panel/project_document.h"

namespace vantorel {

// What side B of a comparison does to side A: adds a thing, removes it or
// changes it.
enum class DiffAction { Add, Remove, Change };

// One difference between two project documents, from side A to side B,
// in the terms a plan of changes needs: where it is, what it touches and
// the values on both sides.
struct Difference {
  DiffAction action = DiffAction::Change;
  // The project, one of its environments or one of their services.
  Place place;
  // The member that differs ("" when a whole environment or service is
  // added or removed), and within it the item: a key of an environment
  // text, or the identity of a record of a list (`recordIdentity`).
  std::string field, item;
  // Within a record present on both sides: its member that differs.
  std::string recordMember;
  // A's and B's value of what differs (null where a side has none).
  nlohmann::json before, after;
  // Whether the values may be shown: not for members secret by their name.
  Secrets values = Secrets::Shown;
};

// The differences from document `a` to document `b` (each as
// `projectDocument` builds it), in the order of B's environments and
// services, then those only in A. Environments are matched by name,
// services by name and kind, records of a service's lists by
// `recordIdentity`, environment texts key by key. A hidden secret (the
// placeholder) on either side is not known and so never a difference; the
// format, the panel's version and the project's name are not compared.
// `env` names the one environment to compare ("" for all, the project's own
// members too); an environment it names on neither side gives nothing.
std::vector<Difference> diffDocuments(const nlohmann::json& a, const nlohmann::json& b, const std::string& env);

// The differences from service `a` to service `b` of environment `env`
// (each as a document holds it), as `diffDocuments` finds them.
std::vector<Difference> diffService(const std::string& env, const nlohmann::json& a, const nlohmann::json& b);

// What tells apart the records of list `list` of a service (a domain by
// host and path, a mount by its path in the container, a port by published
// port and protocol, a redirect by its expression, a basic-auth user by
// name, a backup by destination and prefix), as a text: "api.example.com/v1",
// "8080/tcp". A list it does not know: the whole record as JSON.
std::string recordIdentity(const std::string& list, const nlohmann::json& record);

// Whether `document` has an environment named `env`.
bool hasEnvironment(const nlohmann::json& document, const std::string& env);

}  // namespace vantorel
