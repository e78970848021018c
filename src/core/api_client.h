#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/err.h"
#include "core/registry.h"
#include "core/transfer.h"

using json = nlohmann::json;

// Send `request` with the process-wide client (connections reused, TLS
// verified, the `requestTimeout` over the whole exchange, redirects and
// limits as `exchange` applies them). Fails when no answer arrived, with a
// text naming the method, the URL and the cause, and as `exchange` says.
std::pair<Reply, Err> send(const Request& request);

// "CODE REASON" of `reply`, or the code alone when there is no reason phrase.
std::string statusLine(const Reply& reply);

// What the caller wants decoded from a successful answer.
enum class Target { None, Any, Object };

// Send `request` and interpret the answer: status >= 300 fails with
// "CODE REASON: trimmed body"; otherwise a non-blank body is decoded into
// `out` as `target` says (an object target must receive an object; an empty
// answer leaves `out` untouched).
Err doRequest(const Request& request, json* out, Target target);

// Decode `body`, the body of a successful answer, into `out` as `target`
// says, with `decodeAnswer`. A blank body, and null for an object target,
// leave `out` untouched; `Target::None` decodes nothing. Fails as
// `decodeAnswer` does, and when an object target receives anything but an
// object.
Err decodeBody(const std::string& body, json& out, Target target);

// Call the panel procedure `proc` with `method`. GET sends `input`'s members
// as a sorted query; other methods send `input` as compact JSON ("{}" when
// `input` is null pointer). Decodes into `out` when it is given.
Err call(const Panel& panel, const std::string& method, const std::string& proc, const json* input = nullptr,
         json* out = nullptr, Target target = Target::Any);

// Shorthands for the two usual shapes of a call.
inline Err get(const Panel& panel, const std::string& proc, const json& input, json* out,
               Target target = Target::Any) {
  return call(panel, "GET", proc, &input, out, target);
}
inline Err post(const Panel& panel, const std::string& proc, const json& input, json* out = nullptr,
                Target target = Target::Any) {
  return call(panel, "POST", proc, &input, out, target);
}

// `text` form-encoded: letters, digits and "-_.~" stay, a blank becomes "+",
// every other byte "%XX".
std::string formEncode(const std::string& text);

// The panel's base URL without trailing "/".
std::string baseURL(const std::string& url);

// The text of a JSON reader error, as users see it.
std::string readerText(const json::exception& e);

// The per-request time limit in seconds: VANTOREL_HTTP_TIMEOUT when it is a
// positive integer, else 60.
long requestTimeout();
