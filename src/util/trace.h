#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vantorel {

// Request tracing (--debug, VANTOREL_DEBUG=1): one line on standard error
// for every HTTP request that goes out, whatever peer it goes to.

// Whether requests are traced. Set once by the entry before any request.
bool tracing();
void setTracing(bool on);

// How much of a URL a trace line may show.
enum class Shown {
  Masked,      // all but user information, the caller's secret parts and secret-like query values
  OriginOnly,  // scheme, host and port: the whole rest is a secret (webhooks)
};

// `url` as a trace line shows it: user information ("user:pass@") as
// "***@"; every occurrence of each non-empty text of `secrets` in the path
// (a token the caller put there, as it stands in the URL) as "***"; the
// value of every query parameter whose name holds "sig", "cred", "token",
// "key", "secret", "pass", "auth" or "session" in any case as "***"; with
// `Shown::OriginOnly` everything after the origin as "/***".
std::string traceableURL(const std::string& url, Shown shown = Shown::Masked,
                         const std::vector<std::string>& secrets = {});

// Write the trace line "debug: METHOD URL STATUS MILLISms BYTESB" (STATUS
// "-" when no answer came) for one request, when tracing is on. The line
// goes out whole, never inside another thread's line.
// `shown` and `secrets` are as for `traceableURL`.
void traceRequest(const std::string& method, const std::string& url, long status, long long millis, size_t bytes,
                  Shown shown = Shown::Masked, const std::vector<std::string>& secrets = {});

}  // namespace vantorel
