/*
 * Calls the panel's HTTP procedures and decodes their JSON answers. A call builds the request,
 * doRequest sends it and turns a status of 300 or more into an error, and decodeBody handles what
 * remains. Requests share one curl handle, so they must not run in several threads at once.
 */
#include "core/api_client.h"

#include <curl/curl.h>

#include <cstdlib>

#include "core/decoding.h"
#include "core/json_writer.h"
#include "core/options.h"
#include "core/text.h"

namespace {

// The process-wide client: one easy handle, so connections are kept and
// reused between requests to the same panel.
CURL* sharedHandle() {
  // The initializer runs once, on first use, so the global setup precedes the handle. If curl
  // cannot create one, the null result is kept for the life of the process.
  static CURL* handle = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return curl_easy_init();
  }();
  return handle;
}

}  // namespace

std::string statusLine(const Reply& reply) {
  return reply.reason.empty() ? std::to_string(reply.status) : std::to_string(reply.status) + " " + reply.reason;
}

std::string readerText(const json::exception& e) {
  // Drop the library's "[json.exception.parse_error.101] " tag.
  std::string text = e.what();
  if (!text.empty() && text[0] == '[') {
    // Only the first "] " ends the tag, so brackets later in the message survive.
    size_t end = text.find("] ");
    if (end != std::string::npos)
      text = text.substr(end + 2);
  }
  return text;
}

long requestTimeout() {
  const char* setting = std::getenv("VANTOREL_HTTP_TIMEOUT");
  int64_t seconds;
  if (setting && parseInt64(setting, seconds) && seconds > 0)
    return static_cast<long>(seconds);
  return 60;
}

std::string formEncode(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep values above 127 from turning negative, which both isalnum and the index
  // from the shift rely on.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high four bits come first: "/" is byte 47, so 2 and 15 give "%2F".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string baseURL(const std::string& url) {
  // Text that is empty or all slashes finds no position and gives an empty result.
  size_t end = url.find_last_not_of('/');
  return end == std::string::npos ? "" : url.substr(0, end + 1);
}

std::pair<Reply, Err> send(const Request& request) {
  CURL* curl = sharedHandle();
  // The reset drops the options of the previous request but keeps its open connections for reuse.
  if (curl)
    curl_easy_reset(curl);
  return exchange(curl, request, requestTimeout());
}

Err doRequest(const Request& request, json* out, Target target) {
  auto [reply, err] = send(request);
  if (err)
    return err;
  if (reply.status >= 300) {
    return Err(statusLine(reply) + ": " + trim(reply.body));
  }
  // Without a place for the result the body is not parsed, so malformed JSON in a successful
  // answer goes unnoticed here.
  if (!out)
    return Err();
  return decodeBody(reply.body, *out, target);
}

Err decodeBody(const std::string& body, json& out, Target target) {
  if (target == Target::None || trim(body).empty())
    return Err();
  // Decoding into a local first leaves the caller's value unchanged when the text or its type is
  // refused.
  json decoded;
  if (Err e = decodeAnswer(body, &decoded))
    return e;
  if (target == Target::Object && !decoded.is_object() && !decoded.is_null())
    return Err("answer is not a JSON object: " + std::string(decoded.type_name()));
  if (target == Target::Object && decoded.is_null())
    return Err();
  out = std::move(decoded);
  return Err();
}

Err call(const Panel& panel, const std::string& method, const std::string& proc, const json* input, json* out,
         Target target) {
  Request request;
  request.method = method;
  request.url = baseURL(panel.URL) + "/api/" + proc;
  if (method == "GET") {
    if (input && input->is_object() && !input->empty()) {
      std::string query;
      // Object members iterate in byte order, which is the sorted order.
      for (const auto& [key, value] : input->items()) {
        // A null member is left out of the query instead of being sent as text.
        if (value.is_null())
          continue;
        query += (query.empty() ? "" : "&") + formEncode(key) + "=" + formEncode(textOf(value));
      }
      request.url += "?" + query;
    }
  } else {
    request.body = input ? writeJSON(*input) : "{}";
    request.hasBody = true;
  }
  request.headers = {"X-Api-Key: " + panel.APIKey, "Content-Type: application/json"};
  return doRequest(request, out, target);
}
