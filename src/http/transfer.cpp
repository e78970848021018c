#include "http/transfer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string_view>

#include "http/curl_handle.h"
#include "util/env.h"
#include "util/text.h"

namespace vantorel {

namespace {

using Clock = std::chrono::steady_clock;

bool validMethod(const std::string& method) {
  if (method.empty())
    return false;
  for (char c : method)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))
      return false;
  return true;
}

bool hasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// Scheme, host and port of a URL, lower case, the port filled in from the
// scheme when the URL has none.
struct Origin {
  std::string scheme, host, port;
  bool valid = false;
};

Origin originOf(const std::string& url) {
  Origin origin;
  CURLU* parsed = curl_url();
  if (!parsed)
    return origin;
  char *scheme = nullptr, *host = nullptr, *port = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    origin = {lower(scheme), lower(host), port, true};
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parsed);
  return origin;
}

// Where the body of one answer goes: kept whole up to the answer limit when
// it is a success, only its beginning when it is a refusal.
struct Sink {
  Reply reply;
  size_t limit = 0;
  size_t received = 0;  // bytes of this answer's body, after decompression
  bool tooLarge = false;
};

size_t receiveBody(char* data, size_t size, size_t count, void* target) {
  auto* sink = static_cast<Sink*>(target);
  const size_t n = size * count;
  if (n > sink->limit - sink->received) {
    sink->tooLarge = true;
    return 0;  // anything but `n` aborts the transfer
  }
  sink->received += n;
  std::string& body = sink->reply.body;
  if (sink->reply.status < 300)
    body.append(data, n);
  else if (body.size() < kRefusalBodyKept)
    body.append(data, std::min(n, kRefusalBodyKept - body.size()));
  return n;
}

// `text` without a UTF-8 sequence that its end cuts in two.
void dropCutCharacter(std::string& text) {
  size_t start = text.size();
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
    --start;
  if (start == 0)
    return;
  const auto lead = static_cast<unsigned char>(text[start - 1]);
  const size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
  if (length > 1 && text.size() - (start - 1) < length)
    text.erase(start - 1);
}

// Keeps the code and reason phrase of the last status line: the body
// callback needs the code to know what to keep.
size_t readStatusLine(char* data, size_t size, size_t count, void* target) {
  auto* sink = static_cast<Sink*>(target);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    // "HTTP/1.1 404 Not Found", "HTTP/2 200"
    const size_t code = line.find(' ');
    const size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
    sink->reply.status = code == std::string_view::npos ? 0 : std::atol(std::string(line.substr(code + 1, 3)).c_str());
    sink->reply.reason = reason == std::string_view::npos ? "" : trim(line.substr(reason + 1));
    sink->reply.body.clear();
    sink->received = 0;
  }
  return size * count;
}

// One request of an exchange: the first, or one that follows a redirect.
struct Hop {
  std::string method;
  std::string url;
  bool sendsBody = false;
};

void setMethod(CURL* handle, const Hop& hop, const std::string& body) {
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  if (hop.method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    return;
  }
  if (hop.method != "GET")
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  if (hop.sendsBody) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
  }
}

// Send one hop and read its answer. `redirect` receives the target of a
// followable redirect, "" when the answer is final.
Result<Reply> sendHop(CURL* handle, const Hop& hop, const std::string& body, curl_slist* headers,
                      Clock::time_point deadline, long connectTimeout, Shown shown,
                      const std::vector<std::string>& secrets, std::string& redirect) {
  const std::string where = hop.method + " " + quote(hop.url);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  Sink sink;
  sink.limit = maxAnswerBytes();
  char errorText[CURL_ERROR_SIZE] = "";
  setRequestBasics(handle, hop.url, headers, errorText);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(left, 1)));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectTimeout);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receiveBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, readStatusLine);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &sink);
  setMethod(handle, hop, body);

  const auto started = Clock::now();
  CURLcode code = curl_easy_perform(handle);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  Reply& reply = sink.reply;
  reply.received = sink.received;
  if (tracing()) {
    long status = 0;
    if (code == CURLE_OK || sink.tooLarge)
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    traceRequest(hop.method, hop.url, status,
                 std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count(),
                 sink.received, shown, secrets);
  }
  if (sink.tooLarge)
    return {reply, Err::unanswered(where + ": " + answerTooLargeText())};
  if (code != CURLE_OK)
    return {reply, Err::unanswered(where + ": " + (errorText[0] ? errorText : curl_easy_strerror(code)))};
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
  if (reply.reason.empty())
    reply.reason = reasonPhrase(reply.status);
  if (reply.status >= 300 && sink.received > reply.body.size()) {
    dropCutCharacter(reply.body);
    reply.body += "... (" + std::to_string(sink.received) + " bytes in all)";
  }

  redirect.clear();
  const long followed[] = {301, 302, 303, 307, 308};
  char* location = nullptr;
  if (std::find(std::begin(followed), std::end(followed), reply.status) != std::end(followed) &&
      curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    redirect = location;
  return {reply, Err()};
}

}  // namespace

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

bool mayFollow(const std::string& from, const std::string& to, Redirects rule) {
  const Origin a = originOf(from);
  const Origin b = originOf(to);
  if (!a.valid || !b.valid || (b.scheme != "http" && b.scheme != "https"))
    return false;
  if (a.scheme == "https" && b.scheme == "http")
    return false;
  if (rule == Redirects::AnyHost)
    return true;
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

std::string redirectMethod(long status, const std::string& method) {
  if (status == 303 && method != "HEAD")
    return "GET";
  if ((status == 301 || status == 302) && method == "POST")
    return "GET";
  return method;
}

Err headerList(const std::vector<std::string>& headers, curl_slist** list) {
  *list = nullptr;
  for (const auto& header : headers) {
    if (hasControl(header)) {
      curl_slist_free_all(*list);
      *list = nullptr;
      return Err("header " + header.substr(0, std::min(header.find(':'), header.find_first_of("\r\n"))) +
                 " holds a control character; request not sent");
    }
    *list = curl_slist_append(*list, header.c_str());
  }
  return Err();
}

size_t maxAnswerBytes() {
  return static_cast<size_t>(envNumber("VANTOREL_MAX_ANSWER_MB", 64, 1, (int64_t{1} << 40) - 1)) << 20;
}

std::string answerTooLargeText() {
  return "answer larger than " + std::to_string(maxAnswerBytes() >> 20) +
         " MiB (VANTOREL_MAX_ANSWER_MB raises the limit)";
}

Result<Reply> exchange(CURL* handle, const Request& request, long timeoutSeconds, long connectSeconds) {
  const std::string where = request.method + " " + quote(request.url);
  if (!validMethod(request.method))
    return {Reply(), Err::unanswered(where + ": invalid method " + quote(request.method))};
  if (!handle)
    return {Reply(), Err::unanswered(where + ": cannot start the HTTP client")};
  std::vector<std::string> lines = request.headers;
  lines.push_back("Expect:");
  curl_slist* headers = nullptr;
  if (Err bad = headerList(lines, &headers))
    return {Reply(), Err::unanswered(where + ": " + bad.text())};

  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  Hop hop{request.method, request.url, request.hasBody};
  Result<Reply> result;
  for (int followed = 0;; ++followed) {
    std::string target;
    result = sendHop(handle, hop, request.body, headers, deadline, connectSeconds, request.traced,
                     request.tracedSecrets, target);
    if (result.err || target.empty())
      break;
    if (!mayFollow(hop.url, target, request.redirects)) {
      result.err = Err("redirected to another host: " + target + "; update the panel's address");
      break;
    }
    if (followed == kMaxRedirects) {
      result.err = Err::unanswered(where + ": more than " + std::to_string(kMaxRedirects) + " redirects");
      break;
    }
    const std::string method = redirectMethod(result.value.status, hop.method);
    hop = Hop{method, target, hop.sendsBody && method == hop.method};
  }
  curl_slist_free_all(headers);
  return result;
}

}  // namespace vantorel
