#pragma once

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>

#include "http/transfer.h"
#include "util/err.h"

namespace vantorel {

// Send `request` with this thread's client (connections reused, TLS
// verified, the `requestTimeout` over the whole exchange, `connectTimeout`
// for each connection set-up, redirects and limits as `exchange`
// applies them). Fails when no answer arrived, with a
// text naming the method, the URL and the cause, and as `exchange` says.
Result<Reply> send(const Request& request);

// "CODE REASON" of `reply`, or the code alone when there is no reason phrase.
std::string statusLine(const Reply& reply);

// The refusal that an answer of status 300 or more is: "CODE REASON: body",
// keeping the status.
Err refusalOf(const Reply& reply);

// What an exchange came to: its own error, else the refusal of an answer of
// status 300 or more (`refusalOf`), else none.
Err failureOf(const Result<Reply>& exchanged);

// What the caller expects decoded from a successful answer.
enum class Expect { None, Any, Object };

// Send `request` and interpret the answer: status >= 300 fails as a refusal
// with "CODE REASON: trimmed body"; otherwise a non-blank body is decoded
// into `out` as `expect` says (an object expectation must receive an object; an
// empty answer leaves `out` untouched).
Err doRequest(const Request& request, nlohmann::json* out, Expect expect);

// Decode `body`, the body of a successful answer, into `out` as `expect`
// says, with `decodeAnswer`. A blank body, and null for an object expectation,
// leave `out` untouched; `Expect::None` decodes nothing. Fails as
// `decodeAnswer` does, and when an object expectation receives anything but an
// object.
Err decodeBody(const std::string& body, nlohmann::json& out, Expect expect);

// `url` without trailing "/": the base that request paths are appended to.
std::string baseURL(const std::string& url);

// The per-request time limit in seconds: what `setRequestTimeout` set, else
// 60.
long requestTimeout();

// The connection set-up limit of every request in seconds: what
// `setConnectTimeout` set, else 10.
long connectTimeout();

// Set the limits above for the rest of the process (values below 1 are
// ignored). Call before any request is sent.
void setRequestTimeout(long seconds);
void setConnectTimeout(long seconds);

}  // namespace vantorel
