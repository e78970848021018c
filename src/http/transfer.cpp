/*
 * Runs HTTP requests over libcurl, either as one blocking exchange that follows redirects itself
 * or as streamed transfers that a group drives side by side. Both build their options with
 * setupOf, which lends the handle an Answer for the header, body and upload callbacks, and both
 * end in conclude, which turns libcurl's code and that Answer into a reply or an error. The status
 * line has to be read before the body, since the status decides where body bytes go. A streamed
 * transfer is built, added to a group, then moved by calls to step and wait until it is done.
 */
#include "http/transfer.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// The method goes into the request line as it stands, so a space or line break in it would change
// the request; letters, digits, '-' and '_' pass.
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
    // Without the cast, a UTF-8 byte such as 0xC3 is negative where char is signed and would count
    // as below 0x20.
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// What one answer has brought so far. Its callbacks get it as their data.
struct Answer {
  // Borrowed, and set by setupOf before libcurl can call back; the request must outlive the
  // transfer.
  const Request* request = nullptr;
  Reply reply;
  size_t limit = 0;  // of a body kept in memory
  // Tells a body over the limit from a sink that failed: libcurl reports both as the same write
  // error.
  bool tooLarge = false;
};

size_t receiveBody(char* data, size_t size, size_t count, void* target) {
  auto* answer = static_cast<Answer*>(target);
  Reply& reply = answer->reply;
  const size_t n = size * count;
  if (reply.status < 300 && answer->request->sink) {
    const size_t taken = answer->request->sink(data, n);
    // libcurl delivers a paused block again after the resume, so it is not counted in `received`
    // yet.
    if (taken == kPauseTransfer)
      return CURL_WRITEFUNC_PAUSE;
    if (taken == n)
      reply.received += n;
    return taken == n ? n : 0;  // anything but `n` aborts the transfer
  }
  // Subtracting keeps the test free of overflow: on this path `received` grows only after passing
  // it, so it stays at or below `limit`.
  if (n > answer->limit - reply.received) {
    answer->tooLarge = true;
    return 0;
  }
  reply.received += n;
  std::string& body = reply.body;
  // A refusal is counted in full but kept in part: with 4096 bytes to keep and 4000 held, a block
  // of 1000 adds 96, while `received` goes to 5000. conclude sees the cut from that difference.
  if (reply.status < 300)
    body.append(data, n);
  else if (body.size() < answer->request->refusalKept)
    body.append(data, std::min(n, answer->request->refusalKept - body.size()));
  return n;
}

size_t sendBody(char* out, size_t size, size_t count, void* target) {
  auto* answer = static_cast<Answer*>(target);
  const size_t given = answer->request->source.read(out, size * count);
  if (given == kPauseTransfer)
    return CURL_READFUNC_PAUSE;
  if (given == kAbortTransfer)
    return CURL_READFUNC_ABORT;
  return given;
}

// `text` without a UTF-8 sequence that its end cuts in two.
void dropCutCharacter(std::string& text) {
  // Step back over the continuation bytes (10xxxxxx) at the end, four at most, to reach the byte
  // that should lead them.
  size_t start = text.size();
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
    --start;
  // The text is empty or holds nothing but continuation bytes, so there is no lead byte to judge
  // by; it stays as it is.
  if (start == 0)
    return;
  const auto lead = static_cast<unsigned char>(text[start - 1]);
  // The lead byte tells the sequence's length. For "a" E2 82, the lead E2 asks for 3 bytes and 2
  // are there, so both go and "a" stays. A byte that leads no sequence counts as length 1 and is
  // kept.
  const size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
  if (length > 1 && text.size() - (start - 1) < length)
    text.erase(start - 1);
}

// Reads the header block of each answer: a status line starts the answer
// afresh (the body callback needs its code to know what to keep), the
// blank line after a final one ends it.
size_t readHeader(char* data, size_t size, size_t count, void* target) {
  Reply& reply = static_cast<Answer*>(target)->reply;
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    // "HTTP/1.1 404 Not Found", "HTTP/2 200"
    const size_t code = line.find(' ');
    const size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
    // Drops what an interim answer such as 100 Continue left behind, so its headers do not mix
    // with those of the final one.
    reply = Reply();
    // In "HTTP/1.1 404 Not Found" the first space is at 8, so the code is the three characters
    // from 9 and the reason starts after the space at 12. A line without a second space gives an
    // empty reason, which conclude fills in.
    reply.status = code == std::string_view::npos ? 0 : std::atol(std::string(line.substr(code + 1, 3)).c_str());
    reply.reason = reason == std::string_view::npos ? "" : trim(line.substr(reason + 1));
    return size * count;
  }
  // The first colon splits the line, so a value may hold more of them, as a URL with a port does.
  const size_t colon = line.find(':');
  if (trim(line).empty())
    reply.headersDone = reply.status >= 200;
  else if (colon != std::string_view::npos)
    reply.headers.emplace_back(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
  return size * count;
}

// How errors name `request`, sent to `url`.
std::string whereOf(const Request& request, const std::string& method, const std::string& url) {
  return request.what.empty() ? method + " " + quote(url) : request.what;
}

// The header lines of `request` as libcurl takes them, or why they cannot be sent.
Err headersOf(const Request& request, const std::string& where, curl_slist** list) {
  std::vector<std::string> lines = request.headers;
  // An "Expect:" without a value stops libcurl from adding that header by itself to larger
  // uploads.
  lines.push_back(request.expectContinue ? "Expect: 100-continue" : "Expect:");
  if (Err bad = headerList(lines, list))
    return Err::unanswered(where + ": " + bad.text());
  return Err();
}

// One request of an exchange: the first, or one that follows a redirect.
struct Hop {
  std::string method;
  std::string url;
  // Turns false once a redirect changes the method, and stays so for the rest of the exchange.
  bool sendsBody = false;
};

// The setup borrows `headers`, `errorText`, `answer` and the request's body, so these must stay in
// place until the transfer has ended.
HandleSetup setupOf(const Request& request, const Hop& hop, curl_slist* headers, char* errorText, Answer& answer) {
  HandleSetup setup;
  setup.url = hop.url;
  setup.headers = headers;
  setup.errorBuffer = errorText;
  setup.method = hop.method;
  if (hop.sendsBody && request.source.read)
    setup.uploadLength = request.source.length;
  else if (hop.sendsBody)
    setup.body = &request.body;
  setup.compressed = request.compressed;
  setup.lowSpeedSeconds = request.lowSpeedSeconds;
  setup.lowSpeedBytes = kLowSpeedBytes;
  setup.largeBuffers = request.source.read || request.sink;
  setup.write = receiveBody;
  setup.read = sendBody;
  setup.header = readHeader;
  setup.data = &answer;
  answer.request = &request;
  answer.limit = maxAnswerBytes();
  // An empty text lets conclude tell whether libcurl wrote a message of its own.
  errorText[0] = '\0';
  return setup;
}

// The outcome of a request of `hop` that ended with `code` on `handle`
// after `millis`, and its trace line.
Result<Reply> conclude(CURL* handle, CURLcode code, Answer& answer, const Hop& hop, const char* errorText,
                       long long millis) {
  const Request& request = *answer.request;
  const std::string where = whereOf(request, hop.method, hop.url);
  Reply& reply = answer.reply;
  if (tracing()) {
    long status = 0;
    // Other failures are traced with status 0; an answer that was too large did bring a status
    // line.
    if (code == CURLE_OK || answer.tooLarge)
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    traceRequest(hop.method, hop.url, status, millis, reply.received, request.traced, request.tracedSecrets);
  }
  // Must come before the general failure below, which would report libcurl's write error instead
  // of the limit.
  if (answer.tooLarge)
    return {reply, Err::unanswered(where + ": " + answerTooLargeText())};
  if (code == CURLE_ABORTED_BY_CALLBACK)  // the abort flag (`abortRequestsWhen`)
    return {reply, Err::interrupted(where + ": interrupted")};
  // libcurl says only that it could not connect when it got no socket.
  if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST) {
    // Stays 0 when libcurl knows no cause, which makes outOfDescriptors try a socket itself.
    long osErrno = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
    if (outOfDescriptors(static_cast<int>(osErrno)))
      return {reply, Err::unanswered(where + ": " + outOfDescriptorsText(static_cast<int>(osErrno)))};
  }
  if (code != CURLE_OK)
    return {reply, Err::unanswered(where + ": " + (errorText[0] ? errorText : curl_easy_strerror(code)))};
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
  if (reply.reason.empty())
    reply.reason = reasonPhrase(reply.status);
  // Fewer bytes kept than received means the text was cut: for a body of 10000 bytes it ends in
  // "... (10000 bytes in all)". The broken last character must go before the note is added.
  if (reply.status >= 300 && reply.received > reply.body.size()) {
    dropCutCharacter(reply.body);
    reply.body += "... (" + std::to_string(reply.received) + " bytes in all)";
  }
  return {reply, Err()};
}

long long millisSince(Clock::time_point started) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
}

// Send one hop and read its answer. `redirect` receives the target of a
// redirect, "" when the answer is final.
Result<Reply> sendHop(CURL* handle, const Request& request, const Hop& hop, curl_slist* headers,
                      Clock::time_point deadline, long connectTimeout, std::string& redirect) {
  Answer answer;
  char errorText[CURL_ERROR_SIZE];
  HandleSetup setup = setupOf(request, hop, headers, errorText, answer);
  if (deadline != Clock::time_point::max()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // At least 1, because 0 means no limit to libcurl: a deadline passed 20 ms ago gives 1 ms, not
    // endless time. With 30 s for the exchange and 12 s used, the next hop gets 18000 ms.
    setup.timeoutMs = static_cast<long>(std::max<int64_t>(left, 1));
  }
  setup.connectSeconds = connectTimeout;
  setOptions(handle, setup);

  const auto started = Clock::now();
  const CURLcode code = curl_easy_perform(handle);
  // `errorText` ends with this function and `headers` with the exchange, so the handle must let go
  // of both. The text already written stays for conclude.
  clearOptions(handle);
  Result<Reply> result = conclude(handle, code, answer, hop, errorText, millisSince(started));

  redirect.clear();
  const long followed[] = {301, 302, 303, 307, 308};
  char* location = nullptr;
  // With its own redirects off, libcurl gives the target here as an absolute URL, or null without
  // a Location header. The string belongs to the handle, hence the copy into `redirect`.
  if (!result.err && request.redirects != Redirects::Never &&
      std::find(std::begin(followed), std::end(followed), result.value.status) != std::end(followed) &&
      curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    redirect = location;
  return result;
}

}  // namespace

// Fills in for a status line that has no phrase, as in HTTP/2.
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

std::string redirectMethod(long status, const std::string& method) {
  if (status == 303 && method != "HEAD")
    return "GET";
  // Other methods are kept here: a PUT answered with 302 is sent again as PUT, a POST becomes a
  // GET.
  if ((status == 301 || status == 302) && method == "POST")
    return "GET";
  return method;
}

// On success the caller owns the list and frees it with curl_slist_free_all; on failure there is
// nothing to free.
Err headerList(const std::vector<std::string>& headers, curl_slist** list) {
  *list = nullptr;
  for (const auto& header : headers) {
    // Tabs count as control characters too, while bytes from 0x80 up pass.
    if (hasControl(header)) {
      curl_slist_free_all(*list);
      *list = nullptr;
      // The name ends at the colon or at a line break, whichever comes first: "X-A\r\nB: 1" is
      // named as "X-A".
      return Err("header " + header.substr(0, std::min(header.find(':'), header.find_first_of("\r\n"))) +
                 " holds a control character; request not sent");
    }
    *list = curl_slist_append(*list, header.c_str());
  }
  return Err();
}

size_t maxAnswerBytes() {
  // The shift by 20 turns MiB into bytes: 64 gives 67108864. The bound of 2^40 - 1 stays below
  // 2^60 after it, which fits a 64-bit size_t.
  return static_cast<size_t>(envNumber("VANTOREL_MAX_ANSWER_MB", 64, 1, (int64_t{1} << 40) - 1)) << 20;
}

bool outOfDescriptors(int err) {
  if (err != 0)
    return err == EMFILE || err == ENFILE;
  // SOCK_CLOEXEC keeps the probe out of a program that another thread may start in this moment.
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe >= 0) {
    ::close(probe);
    return false;
  }
  return errno == EMFILE || errno == ENFILE;
}

std::string outOfDescriptorsText(int err) {
  // ENFILE is the system's shortage; any other value, 0 included, gets the text about this
  // process's own limit.
  if (err == ENFILE)
    return "no file descriptor left in the system (ENFILE)";
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    return "no file descriptor left (ulimit -n " + std::to_string(limit.rlim_cur) + ")";
  return "no file descriptor left";
}

std::string answerTooLargeText() {
  return "answer larger than " + std::to_string(maxAnswerBytes() >> 20) +
         " MiB (VANTOREL_MAX_ANSWER_MB raises the limit)";
}

// Compares exactly, so a name with capitals finds nothing; of repeated headers the first one
// counts.
std::string Reply::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (key == name)
      return value;
  return "";
}

// Sources and sinks share this one pause value; sendBody turns it into the code that libcurl
// expects from a read callback.
const size_t kPauseTransfer = CURL_WRITEFUNC_PAUSE;
const size_t kAbortTransfer = CURL_READFUNC_ABORT;

Result<Reply> exchange(CURL* handle, const Request& request, long timeoutSeconds, long connectSeconds) {
  // Errors found here name the original request, while those from conclude name the hop that
  // failed, unless `what` is set.
  const std::string where = whereOf(request, request.method, request.url);
  if (!validMethod(request.method))
    return {Reply(), Err::unanswered(where + ": invalid method " + quote(request.method))};
  if (!handle)
    return {Reply(), Err::unanswered(where + ": cannot start the HTTP client")};
  curl_slist* headers = nullptr;
  if (Err bad = headersOf(request, where, &headers))
    return {Reply(), bad};

  // Fixed once, so that redirects share the time instead of starting it anew.
  const auto deadline =
      timeoutSeconds > 0 ? Clock::now() + std::chrono::seconds(timeoutSeconds) : Clock::time_point::max();
  Hop hop{request.method, request.url, request.hasBody};
  Result<Reply> result;
  for (int followed = 0;; ++followed) {
    std::string target;
    result = sendHop(handle, request, hop, headers, deadline, connectSeconds, target);
    if (result.err || target.empty())
      break;
    // Checked against the URL of the current hop, and before the count, so a forbidden target is
    // reported as such even at the limit. The redirect's reply stays in `result` beside the error.
    auto [next, refused] = redirectTarget(hop.url, target, request.redirects);
    if (refused) {
      result.err = refused;
      break;
    }
    // `followed` counts redirects already taken: with a maximum of 10, the eleventh request may
    // still be sent, but a redirect in its answer fails.
    if (followed == kMaxRedirects) {
      result.err = Err::unanswered(where + ": more than " + std::to_string(kMaxRedirects) + " redirects");
      break;
    }
    const std::string method = redirectMethod(result.value.status, hop.method);
    // A body is sent again only while the method stays: POST after 307 keeps it, POST turned into
    // GET by 302 drops it.
    hop = Hop{method, next, hop.sendsBody && method == hop.method};
  }
  // The hops share one list, so it is freed after the loop, which every way out of it reaches.
  curl_slist_free_all(headers);
  return result;
}

// The handle holds raw pointers to `headers`, `errorText` and `answer`, and `answer` one to the
// transfer's request, so none of them may move while it runs.
struct StreamedTransfer::State {
  CurlHandle handle;
  curl_slist* headers = nullptr;
  char errorText[CURL_ERROR_SIZE] = "";
  Answer answer;
  Hop hop;
  Clock::time_point started = Clock::now();
  Result<Reply> result;
  // Null outside a group; lets the transfer's destructor leave the group it is in.
  TransferGroup* group = nullptr;
};

StreamedTransfer::StreamedTransfer(Request request, long connectSeconds)
    : request_(std::move(request)), state_(std::make_unique<State>()) {
  State& state = *state_;
  const std::string where = whereOf(request_, request_.method, request_.url);
  state.hop = Hop{request_.method, request_.url, request_.hasBody};
  if (!validMethod(request_.method)) {
    ready_ = Err::unanswered(where + ": invalid method " + quote(request_.method));
    return;
  }
  if (!state.handle.get()) {
    ready_ = Err::unanswered(where + ": cannot start the HTTP client");
    return;
  }
  if ((ready_ = headersOf(request_, where, &state.headers)))
    return;
  // Uses the member `request_`, not the parameter, which has been moved from: libcurl and the
  // callbacks keep pointers into it.
  HandleSetup setup = setupOf(request_, state.hop, state.headers, state.errorText, state.answer);
  setup.connectSeconds = connectSeconds;
  setOptions(state.handle.get(), setup);
}

StreamedTransfer::~StreamedTransfer() {
  // The group must drop its pointer and detach the handle before the header list and the handle go
  // away.
  if (state_->group)
    state_->group->remove(*this);
  curl_slist_free_all(state_->headers);
}

const Reply& StreamedTransfer::reply() const {
  // A live view that changes as the group steps; a new status line resets it.
  return state_->answer.reply;
}

Result<Reply> StreamedTransfer::result() const {
  return state_->result;
}

void StreamedTransfer::resume() {
  // Lifts the pause in both directions. libcurl may call the sink with the held block before this
  // returns, so the caller must be ready for it.
  curl_easy_pause(state_->handle.get(), CURLPAUSE_CONT);
}

void StreamedTransfer::finish(int code) {
  done_ = true;
  State& state = *state_;
  state.result = conclude(state.handle.get(), static_cast<CURLcode>(code), state.answer, state.hop,
                          state.errorText, millisSince(state.started));
}

struct TransferGroup::Impl {
  CurlMulti multi;
  // Borrowed: the group does not delete its transfers, and each one removes itself when destroyed.
  std::vector<StreamedTransfer*> members;
};

TransferGroup::TransferGroup() : impl_(std::make_unique<Impl>()) {}

TransferGroup::~TransferGroup() {
  // Clears each transfer's pointer to this group, so one that outlives it does not call into it,
  // and detaches the handles before the multi handle is cleaned up.
  while (!impl_->members.empty())
    remove(*impl_->members.back());
}

void TransferGroup::add(StreamedTransfer& transfer) {
  transfer.state_->group = this;
  // Restarts the clock, so the traced time leaves out any wait between construction and joining
  // the group.
  transfer.state_->started = Clock::now();
  impl_->members.push_back(&transfer);
  curl_multi_add_handle(impl_->multi.get(), transfer.state_->handle.get());
}

// A transfer removed before its end just stops: it is not marked done and gets no outcome. One
// that has ended stays a member until it is removed.
void TransferGroup::remove(StreamedTransfer& transfer) {
  std::erase(impl_->members, &transfer);
  transfer.state_->group = nullptr;
  curl_multi_remove_handle(impl_->multi.get(), transfer.state_->handle.get());
}

void TransferGroup::step() {
  int running = 0;
  // Sources and sinks are called from in here, on the caller's thread.
  curl_multi_perform(impl_->multi.get(), &running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(impl_->multi.get(), &left)) {
    if (message->msg != CURLMSG_DONE)
      continue;
    // libcurl names the easy handle, so the transfer is looked up by it. Nothing may be removed
    // from the group in this loop: detaching a handle would invalidate `message`.
    for (StreamedTransfer* member : impl_->members)
      if (member->state_->handle.get() == message->easy_handle && !member->done_)
        member->finish(message->data.result);
  }
}

void TransferGroup::wait() {
  // Unlike curl_multi_wait, this also waits when there is no socket to watch, so a loop of step
  // and wait does not spin while transfers are paused.
  curl_multi_poll(impl_->multi.get(), nullptr, 0, 100, nullptr);
}

}  // namespace vantorel
