#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "util/err.h"
#include "util/trace.h"

namespace vantorel {

// One HTTP exchange on a libcurl handle under the rules that every client of
// the tool keeps with peers it does not control:
// - Redirects are followed by hand, and only where the request's credentials may go.
// - A header value from outside cannot add headers of its own.
// - An answer is read into memory only up to a limit.

// Where a request may be redirected. Neither kind follows https to http.
enum class Redirects {
  SameOrigin,  // same scheme, host and port only: the request carries a key, a token or a password
  AnyHost,     // anywhere: the request carries nothing of ours but its body
};

// One HTTP request as the clients send it.
struct Request {
  std::string method;
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  bool hasBody = false;
  Redirects redirects = Redirects::SameOrigin;
  Shown traced = Shown::Masked;  // how much of `url` a --debug line shows
  std::vector<std::string> tracedSecrets;  // texts in the path of `url` a --debug line shows as "***"
};

// What came back: the final status line and the body.
struct Reply {
  long status = 0;
  std::string reason;  // the reason phrase, or the standard one for `status`
  std::string body;    // of a refusal (status >= 300) only the beginning, and a note of its size
  size_t received = 0;  // bytes of the body as they came, after decompression
};

// How many bytes of a refusal's body are kept for its error text.
constexpr size_t kRefusalBodyKept = 4096;

// How many redirects one request follows.
constexpr int kMaxRedirects = 10;

// Send `request` on `handle`, which keeps every option the caller set that
// this does not (cookies, for one). Redirects (301, 302, 303, 307, 308) are
// followed as `request.redirects` allows, at most `kMaxRedirects`, within
// `timeoutSeconds` for the whole exchange and `connectSeconds` for each
// connection set-up. Fails when no answer arrived (the
// text names method, URL and cause) and on a redirect that is not allowed
// ("redirected to another host: URL; update the panel's address").
// Fails before anything is sent on a header value that `headerList` refuses.
// With tracing on, each request sent (the first and every redirect
// followed) writes its trace line.
// Fails on an answer above `maxAnswerBytes` after decompression; of a
// refusal's body only the first `kRefusalBodyKept` bytes are kept.
Result<Reply> exchange(CURL* handle, const Request& request, long timeoutSeconds, long connectSeconds);

// Whether a request to `from` may follow a redirect to `to` under `rule`.
// URLs that do not parse may not be followed.
bool mayFollow(const std::string& from, const std::string& to, Redirects rule);

// The method of the request that follows a `status` redirect of a `method`
// request, as libcurl and browsers do: 303 makes anything but HEAD a GET,
// 301 and 302 make POST a GET, 307 and 308 keep it.
std::string redirectMethod(long status, const std::string& method);

// The libcurl list of `headers` ("Name: value") in `list`. Fails, naming the
// header but never its value, when a line holds a control character: CR and
// LF would end the header and start another. `list` is null then.
Err headerList(const std::vector<std::string>& headers, curl_slist** list);

// The standard reason phrase of an HTTP status code, "" when unknown.
std::string reasonPhrase(long status);

// The largest answer read into memory, in bytes: VANTOREL_MAX_ANSWER_MB MiB
// when that is a positive integer, else 64 MiB.
size_t maxAnswerBytes();

// "answer larger than N MiB (VANTOREL_MAX_ANSWER_MB raises the limit)".
std::string answerTooLargeText();

}  // namespace vantorel
