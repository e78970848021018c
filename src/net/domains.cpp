/*
 * Reads and creates the domain records of services. domainsOf is the common way to the records,
 * used by the listing here and by other commands, and it hides whether they came with the
 * catalogue or from a further request. addDomain builds a creation request from the options.
 */
#include "net/domains.h"

#include "core/api_client.h"
#include "core/output.h"
#include "core/readers.h"
#include "main/commands.h"
#include "services/listings.h"

std::vector<json> domainsOf(const Panel& panel, const svc& service) {
  // The const [] of the JSON library needs an existing key, so contains must be asked first. An
  // empty "domains" also counts as present and saves the request.
  if (service.Raw.is_object() && service.Raw.contains("domains"))
    return list(service.Raw["domains"]);
  std::string proc;
  // The kind picks the query and also names its parameter: "compose" gives composeId. Other kinds
  // have no domains to ask for.
  if (service.Kind == "application")
    proc = "domain.byApplicationId";
  else if (service.Kind == "compose")
    proc = "domain.byComposeId";
  else
    return {};
  json answer;
  (void)get(panel, proc, json{{service.Kind + "Id", service.ID}}, &answer);  // a refusal reads as no domains
  return list(answer);
}

std::string domainURL(const json& domain) {
  const json& https = member(domain, "https");
  std::string scheme = https.is_boolean() && https.get<bool>() ? "https" : "http";
  return scheme + "://" + str(member(domain, "host")) + str(member(domain, "path"));
}

Err cmdDomains(const Panel& panel) {
  auto [all, err] = services(panel);
  if (err)
    return err;
  Table rows = {{"PROJECT", "SERVICE", "DOMAIN", "STATE"}};
  for (const svc& s : all)
    for (const json& domain : domainsOf(panel, s))
      rows.push_back({s.Project, s.Name, domainURL(domain), state(s.Status)});
  table(rows);
  return Err();
}

Err addDomain(const Panel& panel, const std::string& host, const F& f, const svc& service) {
  int64_t port = 0;
  // A missing port and one that is not a number both end here.
  if (!parseInt64(f.s("port"), port))
    return Err("--port is required");
  bool https = !f.has("no-https");
  // An explicit --cert wins even together with --no-https; the fallback alone depends on `https`.
  json body = {
      {"host", host},
      {"https", https},
      {"certificateType", f.or_("cert", https ? "letsencrypt" : "none")},
      {"port", port},
      {"path", f.or_("path", "/")},
      {"stripPath", false},
  };
  if (!f.s("resolver").empty())
    body["customCertResolver"] = f.s("resolver");
  // A compose holds several services, so the request must also name the one that receives the
  // traffic.
  if (service.Kind == "compose") {
    if (f.s("service").empty())
      return Err("--service is required for compose");
    body["composeId"] = service.ID;
    body["serviceName"] = f.s("service");
    body["domainType"] = "compose";
  } else if (service.Kind == "application") {
    body["applicationId"] = service.ID;
    body["domainType"] = "application";
  } else {
    return Err("domains are for application/compose");
  }
  return post(panel, "domain.create", body);
}
