#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "core/registry.h"
#include "services/catalogue.h"

// The domain records of `service`: the catalogue's "domains" when present,
// else asked of the panel by kind; failures give an empty list.
std::vector<json> domainsOf(const Panel& panel, const svc& service);
