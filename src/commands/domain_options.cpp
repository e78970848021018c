/*
 * Builds a domain spec from the options, checking the port first and then the compose service
 * name; HTTPS stays on unless --no-https is given.
 */
#include "commands/domain_options.h"

#include "util/text.h"

namespace vantorel {

Result<DomainSpec> domainSpec(const std::string& host, const Options& f, const svc& service) {
  DomainSpec spec{host, 0, f.text("service"), f.text("cert"), f.text("resolver"), f.text("path"), !f.has("no-https")};
  if (!parseInt64(f.text("port"), spec.port))
    return {spec, Err("--port is required")};
  if (service.Kind == "compose" && spec.serviceName.empty())
    return {spec, Err("--service is required for compose")};
  return {spec, Err()};
}

}  // namespace vantorel
