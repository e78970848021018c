#include "core/api_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <map>

#include "core/decoding.h"
#include "core/json_writer.h"
#include "core/options.h"
#include "core/text.h"

namespace {

// The process-wide client: one easy handle, so connections are kept and
// reused between requests to the same panel.
CURL* sharedHandle() {
  static CURL* handle = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return curl_easy_init();
  }();
  return handle;
}

bool validMethod(const std::string& method) {
  if (method.empty())
    return false;
  for (char c : method)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))
      return false;
  return true;
}

}  // namespace

size_t appendBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

size_t readReason(char* data, size_t size, size_t count, void* target) {
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    auto* reason = static_cast<std::string*>(target);
    size_t codeStart = line.find(' ');
    size_t reasonStart = codeStart == std::string::npos ? std::string::npos : line.find(' ', codeStart + 1);
    *reason = reasonStart == std::string::npos ? "" : trim(line.substr(reasonStart + 1));
  }
  return size * count;
}

std::string statusLine(const Reply& reply) {
  return reply.reason.empty() ? std::to_string(reply.status) : std::to_string(reply.status) + " " + reply.reason;
}

std::string readerText(const json::exception& e) {
  // Drop the library's "[json.exception.parse_error.101] " tag.
  std::string text = e.what();
  if (!text.empty() && text[0] == '[') {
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

std::string reasonPhrase(long status) {
  static const std::map<long, std::string> phrases = {
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
      {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
      {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
      {412, "Precondition Failed"}, {413, "Request Entity Too Large"}, {414, "Request URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Requested Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {511, "Network Authentication Required"},
  };
  auto it = phrases.find(status);
  return it == phrases.end() ? "" : it->second;
}

std::string formEncode(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string baseURL(const std::string& url) {
  size_t end = url.find_last_not_of('/');
  return end == std::string::npos ? "" : url.substr(0, end + 1);
}

std::pair<Reply, Err> send(const Request& request) {
  Reply reply;
  std::string where = request.method + " " + quote(request.url);
  if (!validMethod(request.method))
    return {reply, Err(where + ": invalid method " + quote(request.method))};

  CURL* curl = sharedHandle();
  if (!curl)
    return {reply, Err(where + ": cannot start the HTTP client")};
  curl_easy_reset(curl);
  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, requestTimeout());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readReason);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.reason);
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.hasBody) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
  }
  curl_slist* headers = nullptr;
  for (const auto& header : request.headers)
    headers = curl_slist_append(headers, header.c_str());
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

  CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  if (code != CURLE_OK) {
    std::string cause = errorText[0] ? errorText : curl_easy_strerror(code);
    return {reply, Err(where + ": " + cause)};
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  if (reply.reason.empty())
    reply.reason = reasonPhrase(reply.status);
  return {reply, Err()};
}

Err doRequest(const Request& request, json* out, Target target) {
  auto [reply, err] = send(request);
  if (err)
    return err;
  if (reply.status >= 300) {
    return Err(statusLine(reply) + ": " + trim(reply.body));
  }
  if (!out)
    return Err();
  return decodeBody(reply.body, *out, target);
}

Err decodeBody(const std::string& body, json& out, Target target) {
  if (target == Target::None || trim(body).empty())
    return Err();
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
