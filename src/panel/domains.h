#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "util/err.h"
#include "panel/registry.h"
#include "panel/catalogue.h"

namespace vantorel {

// The domain records of `service`: the catalogue's "domains" when present,
// else asked of the panel by kind; failures give an empty list.
std::vector<nlohmann::json> domainsOf(const Panel& panel, const svc& service);

// The address a browser would use for `domain`: "https" only when its
// "https" member is the JSON true, then "://", the host and the path.
std::string domainURL(const nlohmann::json& domain);

// A domain to create.
struct DomainSpec {
  std::string host;
  int64_t port = 0;
  std::string serviceName;  // the compose service that serves it (compose only)
  std::string certificate;  // "letsencrypt", "none", "custom"; "" picks by `https`
  std::string resolver;     // the custom certificate resolver
  std::string path;         // "" is "/"
  bool https = true;
};

// Create the domain `spec` on the application or compose `service`: one
// domain.create request. Fails before any request for a database service.
Err addDomain(const Panel& panel, const DomainSpec& spec, const svc& service);

}  // namespace vantorel
