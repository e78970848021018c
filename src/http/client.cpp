/*
 * Sends requests on a handle kept for each thread and turns the answers into errors or JSON.
 * `doRequest` runs the whole path: `send`, then `failureOf`, then `decodeBody` for an answer below
 * 300. The two time limits are shared by all threads and read anew for each request.
 */
#include "http/client.h"

#include <atomic>

#include "http/curl_handle.h"
#include "util/decoding.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

std::string statusLine(const Reply& reply) {
  return reply.reason.empty() ? std::to_string(reply.status) : std::to_string(reply.status) + " " + reply.reason;
}

Err refusalOf(const Reply& reply) {
  return Err::refusal(statusLine(reply) + ": " + trim(reply.body), reply.status);
}

Err failureOf(const Result<Reply>& exchanged) {
  if (exchanged.err)
    return exchanged.err;
  if (exchanged.value.status >= 300)
    return refusalOf(exchanged.value);
  return Err();
}

std::string baseURL(const std::string& url) {
  size_t end = url.find_last_not_of('/');
  return end == std::string::npos ? "" : url.substr(0, end + 1);
}

namespace {

// Set once by the entry before the first request, read by every thread.
std::atomic<long> requestLimit{60};
std::atomic<long> connectLimit{10};

}  // namespace

long requestTimeout() {
  return requestLimit.load();
}

long connectTimeout() {
  return connectLimit.load();
}

void setRequestTimeout(long seconds) {
  if (seconds > 0)
    requestLimit = seconds;
}

void setConnectTimeout(long seconds) {
  if (seconds > 0)
    connectLimit = seconds;
}

Result<Reply> send(const Request& request) {
  // One handle for each thread, so connections are kept and reused between
  // the requests of a thread to the same peer.
  thread_local CurlHandle client;
  // The reset drops the previous request's options but keeps the open connections. A null handle
  // goes on to `exchange`, which reports it as an error.
  if (client.get())
    curl_easy_reset(client.get());
  return exchange(client.get(), request, requestTimeout(), connectTimeout());
}

Err doRequest(const Request& request, json* out, Expect expect) {
  const Result<Reply> exchanged = send(request);
  if (Err failed = failureOf(exchanged))
    return failed;
  // A null `out` means that the caller wants only success or failure, whatever `expect` says.
  if (!out)
    return Err();
  return decodeBody(exchanged.value.body, *out, expect);
}

Err decodeBody(const std::string& body, json& out, Expect expect) {
  if (expect == Expect::None || trim(body).empty())
    return Err();
  // Decoded apart, so that `out` keeps its old value when decoding or the object check fails.
  json decoded;
  if (Err e = decodeAnswer(body, &decoded))
    return Err::undecodable(e.text());
  if (expect == Expect::Object && !decoded.is_object() && !decoded.is_null())
    return Err::undecodable("answer is not a JSON object: " + std::string(decoded.type_name()));
  if (expect == Expect::Object && decoded.is_null())
    return Err();
  out = std::move(decoded);
  return Err();
}

}  // namespace vantorel
