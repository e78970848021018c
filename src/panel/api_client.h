#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "http/client.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// Calls of a panel's procedures ("/api/NAME") with its API key.

// Call the panel procedure `proc` with `method`. GET sends `input`'s members
// as a sorted query; other methods send `input` as compact JSON ("{}" when
// `input` is null pointer). Decodes into `out` when it is given; fails as
// `doRequest` does. In a dry run a request that would change the panel is
// not sent but planned ("would POST PROC BODY", secrets masked), and
// succeeds with `out` untouched.
Err call(const Panel& panel, const std::string& method, const std::string& proc,
         const nlohmann::json* input = nullptr, nlohmann::json* out = nullptr, Expect expect = Expect::Any);

// The request that opens the panel's WebSocket at `path` (with its query,
// "/drawer-logs"): a GET of the panel's base URL and `path`, the key in the
// x-api-key header only.
Request streamRequest(const Panel& panel, const std::string& path);

// Shorthands for the two usual shapes of a call.
inline Err get(const Panel& panel, const std::string& proc, const nlohmann::json& input, nlohmann::json* out,
               Expect expect = Expect::Any) {
  return call(panel, "GET", proc, &input, out, expect);
}
inline Err post(const Panel& panel, const std::string& proc, const nlohmann::json& input,
                nlohmann::json* out = nullptr, Expect expect = Expect::Any) {
  return call(panel, "POST", proc, &input, out, expect);
}

}  // namespace vantorel
