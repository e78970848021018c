#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "panel/registry.h"

namespace vantorel {

// The id of the first organisation in `orgs`, an organization.all answer:
// its "id", or its "organizationId" when that is missing (older panels);
// "" when neither is a non-empty text. Current panels want one named on
// keys, certificates and invitations.
std::string firstOrganisation(const nlohmann::json& orgs);

// `firstOrganisation` of `panel`'s answer to organization.all; "" when the
// panel cannot be asked.
std::string firstOrganisationOf(const Panel& panel);

}  // namespace vantorel
