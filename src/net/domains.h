#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/err.h"
#include "core/options.h"
#include "core/registry.h"
#include "services/catalogue.h"

// The domain records of `service`: the catalogue's "domains" when present,
// else asked of the panel by kind; failures give an empty list.
std::vector<json> domainsOf(const Panel& panel, const svc& service);

// The address a browser would use for `domain`: "https" only when its
// "https" member is the JSON true, then "://", the host and the path.
std::string domainURL(const json& domain);

// Create the domain `host` on the application or compose `service` from the
// options `f` (--port, --service, --cert, --no-https, --path, --resolver):
// one domain.create request. Fails before any request on a bad --port, a
// compose service without --service, or a database service.
Err addDomain(const Panel& panel, const std::string& host, const F& f, const svc& service);
