#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/url.h"
#include "util/err.h"
#include "util/trace.h"

namespace vantorel {

// One HTTP exchange on a libcurl handle under the rules that every client of
// the tool keeps with peers it does not control:
// - Redirects are followed by hand, and only where the request's credentials may go.
// - A header value from outside cannot add headers of its own.
// - An answer is read into memory only up to a limit.

// Where the body of a streamed request comes from: `read` fills up to `max`
// bytes of `out` and returns how many it gave, 0 at the end,
// `kPauseTransfer` to wait for `resume` or `kAbortTransfer` to fail.
struct BodySource {
  int64_t length = 0;
  std::function<size_t(char* out, size_t max)> read;
};

// Where the body of a successful answer goes as it comes, instead of into
// `Reply::body`: `write` returns `size` when it took the bytes,
// `kPauseTransfer` to have them again after `resume`, anything else to fail.
using BodySink = std::function<size_t(const char* data, size_t size)>;

// What a source or sink returns to pause its transfer or to stop it.
extern const size_t kPauseTransfer;
extern const size_t kAbortTransfer;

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
  // How errors name the request: "" for METHOD "URL".
  std::string what;
  // A body of known length read as it goes out (instead of `body`).
  BodySource source;
  // Where a successful answer's body goes (instead of `Reply::body`).
  BodySink sink;
  // How many bytes of a refusal's body are kept for its error text.
  size_t refusalKept = 4096;
  // Whether compressed answers are asked for (Accept-Encoding).
  bool compressed = true;
  // Whether the peer is asked to accept the body before it is sent
  // (Expect: 100-continue), so a refusal costs none of the source.
  bool expectContinue = false;
  // A long transfer: aborted after this many seconds below
  // `kLowSpeedBytes` a second, on a connection kept alive; 0 for none.
  long lowSpeedSeconds = 0;
};

// The speed below which a long transfer counts as stalled.
constexpr long kLowSpeedBytes = 1024;

// What came back: the final status line, headers and body.
struct Reply {
  long status = 0;
  std::string reason;  // the reason phrase, or the standard one for `status`
  std::string body;    // of a refusal (status >= 300) only the beginning, and a note of its size
  size_t received = 0;  // bytes of the body as they came, after decompression
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, values trimmed
  bool headersDone = false;  // the final header block has been read

  // The value of header `name` (lower case), "" when absent.
  std::string header(const std::string& name) const;
};

// How many bytes of a refusal's body the panel clients keep for its error text.
constexpr size_t kRefusalBodyKept = 4096;

// How many redirects one request follows.
constexpr int kMaxRedirects = 10;

// Send `request` on `handle`, which keeps every option the caller set that
// this does not (cookies, for one). Redirects (301, 302, 303, 307, 308) are
// followed as `request.redirects` allows, at most `kMaxRedirects`, within
// `timeoutSeconds` for the whole exchange (0: no limit) and
// `connectSeconds` for each connection set-up; with `Redirects::Never` the
// redirect is the answer. Fails when no answer arrived (the text names the
// request, see `Request::what`, and the cause) and on a redirect that is
// not allowed ("redirected to another host: URL; update the panel's
// address"). Fails before anything is sent on a header value that
// `headerList` refuses. With tracing on, each request sent (the first and
// every redirect followed) writes its trace line.
// Fails on an answer above `maxAnswerBytes` after decompression (an answer
// that goes to `request.sink` is not bounded); of a refusal's body only the
// first `request.refusalKept` bytes are kept.
Result<Reply> exchange(CURL* handle, const Request& request, long timeoutSeconds, long connectSeconds);

// One request whose answer is read while it runs, beside others in a
// `TransferGroup`: the copies of streams. Redirects are not followed.
class StreamedTransfer {
 public:
  // A transfer of `request` with `connectSeconds` for the connection set-up
  // and no overall limit.
  StreamedTransfer(Request request, long connectSeconds);
  ~StreamedTransfer();
  StreamedTransfer(const StreamedTransfer&) = delete;
  StreamedTransfer& operator=(const StreamedTransfer&) = delete;

  // Fails, as `exchange` does, when the handle cannot be made or a header
  // value is refused; nothing is sent then.
  Err ready() const { return ready_; }
  // The answer as far as it came: status, headers, a refusal's body.
  const Reply& reply() const;
  bool done() const { return done_; }
  // Once done: the answer, or why none came (worded as `exchange` words it).
  Result<Reply> result() const;
  // Let a paused source or sink go on.
  void resume();

 private:
  friend class TransferGroup;
  struct State;
  void finish(int code);

  Request request_;
  std::unique_ptr<State> state_;
  Err ready_;
  bool done_ = false;
};

// Transfers that run side by side on one thread.
class TransferGroup {
 public:
  TransferGroup();
  ~TransferGroup();
  TransferGroup(const TransferGroup&) = delete;
  TransferGroup& operator=(const TransferGroup&) = delete;

  // Run `transfer` in the group until it is done or removed.
  void add(StreamedTransfer& transfer);
  void remove(StreamedTransfer& transfer);
  // Move every transfer as far as it can go without waiting; those that
  // ended are done.
  void step();
  // Wait up to 100 ms for one of them to be able to move.
  void wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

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

// Whether this process can open no more file descriptors: whether `err` is
// EMFILE or ENFILE, or, when `err` is 0 (not known), whether a socket
// cannot be opened now for that reason.
bool outOfDescriptors(int err = 0);

// "no file descriptor left (ulimit -n N)", or the system-wide form.
std::string outOfDescriptorsText(int err = 0);

}  // namespace vantorel
