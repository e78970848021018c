/*
 * Reads, formats and creates the domain records of a service. Only application and compose
 * services have requests here: for other kinds, reading gives just what the catalogue record
 * holds, and creating fails.
 */
#include "panel/domains.h"

#include "panel/api_client.h"
#include "util/readers.h"

namespace vantorel {

using nlohmann::json;

std::vector<json> domainsOf(const Panel& panel, const svc& service) {
  // A "domains" member saves the request even when its list is empty.
  if (service.Raw.is_object() && service.Raw.contains("domains"))
    return list(service.Raw["domains"]);
  std::string proc;
  if (service.Kind == "application")
    proc = "domain.byApplicationId";
  else if (service.Kind == "compose")
    proc = "domain.byComposeId";
  else
    return {};
  // Only the two kinds above get this far, so the input member is "applicationId" or "composeId".
  json answer;
  (void)get(panel, proc, json{{service.Kind + "Id", service.ID}}, &answer);  // a refusal reads as no domains
  return list(answer);
}

std::string domainURL(const json& domain) {
  const json& https = member(domain, "https");
  // The type is tested first because get<bool>() throws on a value that is not a boolean.
  std::string scheme = https.is_boolean() && https.get<bool>() ? "https" : "http";
  return scheme + "://" + str(member(domain, "host")) + str(member(domain, "path"));
}

Err addDomain(const Panel& panel, const DomainSpec& spec, const svc& service) {
  // An empty certificate follows `https`: "letsencrypt" when it is true, "none" when it is false.
  json body = {
      {"host", spec.host},
      {"https", spec.https},
      {"certificateType", spec.certificate.empty() ? (spec.https ? "letsencrypt" : "none") : spec.certificate},
      {"port", spec.port},
      {"path", spec.path.empty() ? "/" : spec.path},
      {"stripPath", false},
  };
  if (!spec.resolver.empty())
    body["customCertResolver"] = spec.resolver;
  if (service.Kind == "compose") {
    body["composeId"] = service.ID;
    body["serviceName"] = spec.serviceName;
    body["domainType"] = "compose";
  } else if (service.Kind == "application") {
    body["applicationId"] = service.ID;
    body["domainType"] = "application";
  } else {
    return Err("domains are for application/compose");
  }
  return post(panel, "domain.create", body);
}

}  // namespace vantorel
