#include "commands/domain_options.h"

#include "util/text.h"

namespace vantorel {

Result<DomainSpec> domainSpec(const std::string& host, const F& f, const svc& service) {
  DomainSpec spec{host, 0, f.s("service"), f.s("cert"), f.s("resolver"), f.s("path"), !f.has("no-https")};
  if (!parseInt64(f.s("port"), spec.port))
    return {spec, Err("--port is required")};
  if (service.Kind == "compose" && spec.serviceName.empty())
    return {spec, Err("--service is required for compose")};
  return {spec, Err()};
}

}  // namespace vantorel
