#pragma once

#include <string>

#include "commands/command_line.h"
#include "panel/domains.h"

namespace vantorel {

// The domain `host` as the options of `domain add` and `deploy --domain`
// describe it: --port, --service, --cert, --resolver, --path, --no-https.
DomainSpec domainSpec(const std::string& host, const F& f);

}  // namespace vantorel
