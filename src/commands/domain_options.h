#pragma once

#include <string>

#include "commands/command_line.h"
#include "panel/catalogue.h"
#include "panel/domains.h"
#include "util/err.h"

namespace vantorel {

// The domain `host` of `service` as the options of `domain add` and
// `deploy --domain` describe it: --port, --service, --cert, --resolver,
// --path, --no-https. Fails with "--port is required" and, for a compose
// service, "--service is required for compose".
Result<DomainSpec> domainSpec(const std::string& host, const Options& f, const svc& service);

}  // namespace vantorel
