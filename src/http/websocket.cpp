#include "http/websocket.h"

#include <curl/curl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <optional>

#include "http/client.h"
#include "util/text.h"
#include "util/trace.h"

namespace vantorel {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using beast::error_code;

// How long the closing handshake of a stream ended from here may take.
constexpr auto kCloseLimit = std::chrono::seconds(2);
// How often the reading loop looks at `stop` and the idle time.
constexpr auto kTick = std::chrono::milliseconds(50);
// The most one read of a stream takes in at a time.
constexpr size_t kReadPiece = 64 << 10;

// The certificate authorities libcurl is built to trust, so that a stream
// trusts exactly what the HTTP requests trust.
void trustLikeCurl(ssl::context& context) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  bool loaded = false;
  error_code ignored;
  if (info && info->cainfo) {
    context.load_verify_file(info->cainfo, ignored);
    loaded = !ignored;
  }
  if (info && info->capath) {
    context.add_verify_path(info->capath, ignored);
    loaded = loaded || !ignored;
  }
  if (!loaded)
    context.set_default_verify_paths(ignored);
}

// The outcome of one upgrade attempt: the stream's end, or a redirect.
struct Attempt {
  Result<StreamEnd> result;
  std::string redirect;  // the followable target of a redirect, "" when none
  bool traced = false;   // the upgrade's trace line is written
};

// Runs asynchronous operations of one connection on its own io_context,
// one at a time, each until it completes, a deadline passes or `stop` is set.
class Loop {
 public:
  explicit Loop(const std::atomic<bool>* stop) : stop_(stop) {}
  asio::io_context& context() { return context_; }

  // Whether the stream is to end from outside.
  bool stopped() const { return stop_ && stop_->load(); }

  // Milliseconds since the connection was begun.
  long long elapsedMillis() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began_).count();
  }

  // Begin an operation with `start`, which hands the operation the
  // completion handler it is given, and run until the operation completes
  // (true, its error in `ec`). When `deadline` or `stop` comes first,
  // `cancel` ends the operation, what it leaves is run, and this is false.
  template <class Start, class Cancel>
  bool await(Start start, error_code& ec, Clock::time_point deadline, Cancel cancel) {
    bool done = false;
    start([&done, &ec](error_code e, auto&&...) {
      ec = e;
      done = true;
    });
    if (until(&done, deadline))
      return true;
    cancel();
    drain(kCloseLimit);
    return false;
  }

  // Run until `*finished`, `deadline` or `stop`; false when the deadline or
  // `stop` came first.
  bool until(const bool* finished, Clock::time_point deadline) { return run(finished, deadline, true); }

  // Run until `*finished` or `deadline`, whatever `stop` says (a goodbye
  // that is short anyway).
  bool within(const bool* finished, Clock::time_point deadline) { return run(finished, deadline, false); }

  // Run what is left to run, at most `limit` long.
  void drain(std::chrono::milliseconds limit) {
    context_.restart();
    context_.run_for(limit);
  }

 private:
  bool run(const bool* finished, Clock::time_point deadline, bool watchStop) {
    context_.restart();
    while (!*finished) {
      if (watchStop && stopped())
        return false;
      const auto now = Clock::now();
      if (now >= deadline)
        return false;
      context_.run_one_for(std::min<Clock::duration>(deadline - now, kTick));
      if (context_.stopped())
        context_.restart();
    }
    return true;
  }

  const std::atomic<bool>* stop_;
  asio::io_context context_;
  const Clock::time_point began_ = Clock::now();
};

// What a peer did that broke the WebSocket protocol, as `ec` (one of the
// protocol violations) says.
std::string violationOf(const error_code& ec) {
  static const std::vector<std::pair<ws::error, const char*>> kWords = {
      {ws::error::bad_opcode, "a frame with an unknown opcode"},
      {ws::error::bad_data_frame, "a data frame in the middle of a fragmented message"},
      {ws::error::bad_continuation, "a continuation frame without a message to continue"},
      {ws::error::bad_reserved_bits, "a frame with reserved bits set (no extension was agreed)"},
      {ws::error::bad_control_fragment, "a fragmented control frame"},
      {ws::error::bad_control_size, "a control frame longer than 125 bytes"},
      {ws::error::bad_unmasked_frame, "an unmasked frame"},
      {ws::error::bad_masked_frame, "a masked frame (a server's frames are never masked)"},
      {ws::error::bad_size, "a frame length that is invalid or not in its shortest form"},
      {ws::error::bad_frame_payload, "text that is not valid UTF-8"},
      {ws::error::bad_close_code, "a close frame with an invalid code"},
      {ws::error::bad_close_size, "a close frame of an invalid size"},
      {ws::error::bad_close_payload, "a close reason that is not valid UTF-8"},
  };
  for (const auto& [code, words] : kWords)
    if (ec == code)
      return words;
  return ec.message();
}

// "no file descriptor left (...)" when `ec` says so, else "".
std::string descriptorFault(const error_code& ec) {
  if (ec.category() == boost::system::system_category() && outOfDescriptors(ec.value()))
    return outOfDescriptorsText(ec.value());
  return "";
}

std::string reasonOf(const error_code& ec) {
  if (std::string lack = descriptorFault(ec); !lack.empty())
    return lack;
  if (ec == beast::error::timeout)
    return "no answer within the time limit";
  if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
      ec == ssl::error::stream_truncated)
    return "connection closed without a close frame";
  return ec.message();
}

// "GET URL" as errors name a stream, its password masked.
std::string placeOf(const std::string& url) {
  return "GET " + quote(maskUserinfo(url));
}

// `headers` ("Name: value") split into names and values.
std::vector<std::pair<std::string, std::string>> splitHeaders(const std::vector<std::string>& headers) {
  std::vector<std::pair<std::string, std::string>> split;
  for (const auto& line : headers) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    split.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return split;
}

// Set `socket` up for `request`: its headers, the time limits of the HTTP
// client, pings while it is quiet, the largest message.
template <class Socket>
void prepare(Socket& socket, const Request& request) {
  beast::get_lowest_layer(socket).expires_never();
  socket.set_option(ws::stream_base::decorator([headers = splitHeaders(request.headers)](ws::request_type& upgrade) {
    upgrade.set(http::field::user_agent, "vantorel");
    for (const auto& [name, value] : headers)
      upgrade.set(name, value);
  }));
  ws::stream_base::timeout limits;
  limits.handshake_timeout = std::chrono::seconds(requestTimeout());
  limits.idle_timeout = std::chrono::seconds(requestTimeout());
  limits.keep_alive_pings = true;
  socket.set_option(limits);
  socket.read_message_max(kStreamMessageMax);
}

// The refusal of the upgrade `answer` (status `status`), as `exchange`
// words one: "GET URL: CODE REASON: body".
Err upgradeRefusal(const std::string& url, const ws::response_type& answer, long status) {
  std::string body = trim(answer.body());
  if (body.size() > kRefusalBodyKept)
    body = body.substr(0, kRefusalBodyKept) + "... (" + std::to_string(answer.body().size()) + " bytes in all)";
  const std::string reason = std::string(answer.reason()).empty() ? reasonPhrase(status) : std::string(answer.reason());
  return Err::refusal(placeOf(url) + ": " + std::to_string(status) + (reason.empty() ? "" : " " + reason) +
                          (body.empty() ? "" : ": " + body),
                      status);
}

// Ask the peer at `target` (reached as `url`) to open the stream over the
// connection of `socket`. False when it is not open: stopped, refused,
// redirected or failed, as `attempt` then says.
template <class Socket>
bool upgrade(Loop& loop, Socket& socket, const URL& target, const std::string& url, const Request& request,
             Attempt& attempt) {
  std::string hostHeader = target.hostText();
  if (target.port != defaultPort(target.scheme))
    hostHeader += ":" + std::to_string(target.port);
  ws::response_type answer;
  error_code ec;
  auto& lowest = beast::get_lowest_layer(socket);
  if (!loop.await([&](auto done) { socket.async_handshake(answer, hostHeader, target.target(), done); }, ec,
                  Clock::time_point::max(), [&] { lowest.close(); }))
    return false;
  // The upgrade is a request like any other for the trace: its status is
  // 101 when the stream opened.
  const long status = static_cast<long>(answer.result_int());
  traceRequest("GET", url, ec && ec != ws::error::upgrade_declined ? 0 : status, loop.elapsedMillis(),
               answer.body().size());
  attempt.traced = true;
  if (ec == ws::error::upgrade_declined) {
    const auto location = answer.find(http::field::location);
    if (status >= 300 && status < 400 && location != answer.end()) {
      auto [next, refused] = redirectTarget(url, std::string(location->value()), request.redirects);
      attempt.result.err = refused;
      attempt.redirect = next;
    } else {
      attempt.result.err = upgradeRefusal(url, answer, status);
    }
    return false;
  }
  if (ec)
    attempt.result.err = Err::unanswered(placeOf(url) + ": " + reasonOf(ec));
  return !ec;
}

// Send the messages of `greeting` on the open stream. False when stopped
// or failed, as `attempt` then says.
template <class Socket>
bool greet(Loop& loop, Socket& socket, const std::vector<std::string>& greeting, const std::string& url,
           Attempt& attempt) {
  auto& lowest = beast::get_lowest_layer(socket);
  for (const std::string& message : greeting) {
    error_code ec;
    socket.text(true);
    if (!loop.await([&](auto done) { socket.async_write(asio::buffer(message), done); }, ec,
                    Clock::time_point::max(), [&] { lowest.close(); }))
      return false;
    if (ec) {
      attempt.result.err = Err::unanswered(placeOf(url) + ": " + reasonOf(ec));
      return false;
    }
  }
  return true;
}

// The reading side of an open stream: one read pending at a time, of at
// most `kReadPiece`, straight into the message to hand over (at most
// `kStreamMessageMax` of it). A long message still on its way is the peer
// talking, so the bytes of each piece count against idleness.
template <class Socket>
class Reader {
 public:
  Reader(Loop& loop, Socket& socket, const StreamHandlers& handlers)
      : loop_(loop), socket_(socket), handlers_(handlers) {
    // A close frame from the peer is seen here as it comes, before Beast
    // has answered it and the connection is down.
    socket_.control_callback([this](ws::frame_type kind, beast::string_view) {
      if (kind == ws::frame_type::close)
        closeFrame_ = true;
    });
  }
  ~Reader() { socket_.control_callback(); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Hand every message to `handlers.text`, counting them in `end`, until
  // the stream ends: true when it is to end from here (idleness, a
  // deadline, `stop`), false when the peer ended it or it failed.
  bool readUntilEnd(StreamEnd& end) {
    startRead();
    auto quietSince = Clock::now();
    auto askedSince = Clock::now();
    while (true) {
      loop_.until(&read_, Clock::now() + kTick);
      if (read_) {
        if (readError_)
          return false;
        if (socket_.is_message_done()) {
          ++end.messages;
          if (handlers_.text)
            handlers_.text(message_);
          buffer_.consume(buffer_.size());
        }
        // After the handler: the time it took (waiting for its turn to
        // print, say) is not the peer's silence.
        quietSince = Clock::now();
        startRead();
      } else if (!failingSince_ && !socket_.is_open()) {
        // The peer closed the stream or broke the protocol, and Beast,
        // having sent its close frame, waits for the peer to end the
        // connection. Whatever the peer does next, it has nothing more to
        // say: end the reading side so that the wait ends now.
        failingSince_ = Clock::now();
        error_code ignored;
        beast::get_lowest_layer(socket_).socket().shutdown(tcp::socket::shutdown_receive, ignored);
      }
      if (failingSince_) {
        if (Clock::now() - *failingSince_ >= kCloseLimit)
          beast::get_lowest_layer(socket_).close();  // a peer that still floods the connection
        continue;
      }
      const auto now = Clock::now();
      if (handlers_.stop && handlers_.stop->load())
        return true;
      if (handlers_.giveUp && now - askedSince >= kTick) {
        askedSince = now;
        if (handlers_.giveUp())
          return true;
      }
      const auto idle = end.messages == 0 ? std::max(handlers_.idle, handlers_.firstIdle) : handlers_.idle;
      if (!read_ && handlers_.idleDone && now - quietSince >= idle) {
        if (handlers_.idleDone())
          return true;
        quietSince = Clock::now();
      }
    }
  }

  // How the peer ended the stream or how it failed, once `readUntilEnd`
  // said that it was not ended from here; `end` as it counted.
  Result<StreamEnd> peerEnding(StreamEnd end, const std::string& url) const {
    const std::string where = placeOf(url);
    if (readError_ == ws::error::closed || closeFrame_) {
      end.closedByPeer = true;
      end.closeCode = static_cast<int>(socket_.reason().code);
      end.closeReason = std::string(socket_.reason().reason.c_str());
      return {end, Err()};
    }
    if (readError_ == ws::error::message_too_big || readError_ == ws::error::buffer_overflow)
      return {end, Err::unanswered(where + ": a message larger than " + std::to_string(kStreamMessageMax >> 20) +
                                   " MiB (the limit of a stream message)")};
    if (readError_ == ws::condition::protocol_violation)
      return {end, Err::unanswered(where + ": the peer broke the WebSocket protocol: " + violationOf(readError_))};
    if (failingSince_ && readError_ != beast::error::timeout)
      return {end, Err::unanswered(where + ": the peer broke the WebSocket protocol")};
    return {end, Err::unanswered(where + ": " + reasonOf(readError_))};
  }

  // End the stream from here: say goodbye, but never wait long for the peer.
  void goodbye() {
    bool closed = false;
    socket_.async_close(ws::close_code::normal, [&](error_code) { closed = true; });
    const auto deadline = Clock::now() + kCloseLimit;
    loop_.within(&closed, deadline);
    loop_.within(&read_, deadline);
    if (!closed || !read_) {
      error_code ignored;
      beast::get_lowest_layer(socket_).socket().close(ignored);
      loop_.drain(kCloseLimit);
    }
  }

 private:
  void startRead() {
    read_ = false;
    socket_.async_read_some(buffer_, kReadPiece, [this](error_code e, size_t) {
      readError_ = e;
      read_ = true;
    });
  }

  Loop& loop_;
  Socket& socket_;
  const StreamHandlers& handlers_;
  std::string message_;
  decltype(asio::dynamic_buffer(message_, kStreamMessageMax)) buffer_ = asio::dynamic_buffer(message_, kStreamMessageMax);
  bool read_ = false;  // the pending read has completed
  error_code readError_;
  bool closeFrame_ = false;
  // When the stream stopped being open while a read was pending.
  std::optional<Clock::time_point> failingSince_;
};

// Open the stream over the connection of `socket` (a websocket stream),
// greet the peer, then read messages until the stream ends.
template <class Socket>
Attempt converse(Loop& loop, Socket& socket, const URL& target, const std::string& url, const Request& request,
                 const StreamHandlers& handlers) {
  Attempt attempt;
  prepare(socket, request);
  if (!upgrade(loop, socket, target, url, request, attempt) || !greet(loop, socket, handlers.greeting, url, attempt))
    return attempt;
  Reader<Socket> reader(loop, socket, handlers);
  if (reader.readUntilEnd(attempt.result.value))
    reader.goodbye();
  else
    attempt.result = reader.peerEnding(attempt.result.value, url);
  return attempt;
}

// Look up the addresses of `target`'s host into `addresses` by `setUpBy`.
// False when stopped meanwhile, or failed as `err` then says.
bool lookUp(Loop& loop, const URL& target, Clock::time_point setUpBy, const std::string& url,
            tcp::resolver::results_type& addresses, Err& err) {
  tcp::resolver resolver(loop.context());
  error_code ec;
  const auto start = [&](auto done) {
    resolver.async_resolve(target.host, std::to_string(target.port),
                           [&addresses, done](error_code e, tcp::resolver::results_type found) mutable {
                             addresses = std::move(found);
                             done(e);
                           });
  };
  if (!loop.await(start, ec, setUpBy, [&] { resolver.cancel(); })) {
    if (!loop.stopped())
      err = Err::unanswered(placeOf(url) + ": name lookup timed out");
    return false;
  }
  if (ec)
    err = Err::unanswered(placeOf(url) + ": could not resolve host " + target.host + ": " + ec.message());
  return !ec;
}

// Connect `lowest` to one of `addresses` by `setUpBy`. False when stopped
// meanwhile, or failed as `err` then says.
bool connectTo(Loop& loop, beast::tcp_stream& lowest, const tcp::resolver::results_type& addresses,
               Clock::time_point setUpBy, const std::string& url, Err& err) {
  error_code ec;
  lowest.expires_at(setUpBy);
  if (!loop.await([&](auto done) { lowest.async_connect(addresses, done); }, ec, Clock::time_point::max(),
                  [&] { lowest.close(); }))
    return false;
  if (ec)
    err = Err::unanswered(placeOf(url) + ": could not connect: " +
                          (ec == beast::error::timeout ? std::string("connection timed out") : reasonOf(ec)));
  return !ec;
}

// The TLS handshake of `socket` with `host`, verified against what libcurl
// trusts, the name sent by SNI unless it is an address. False when stopped
// meanwhile, or failed as `err` then says.
template <class Socket>
bool shakeHands(Loop& loop, Socket& socket, const std::string& host, const std::string& url, Err& err) {
  auto& tls = socket.next_layer();
  error_code notAddress;
  asio::ip::make_address(host, notAddress);
  if (notAddress)
    SSL_set_tlsext_host_name(tls.native_handle(), host.c_str());
  tls.set_verify_callback(ssl::host_name_verification(host));
  error_code ec;
  auto& lowest = beast::get_lowest_layer(socket);
  if (!loop.await([&](auto done) { tls.async_handshake(ssl::stream_base::client, done); }, ec,
                  Clock::time_point::max(), [&] { lowest.close(); }))
    return false;
  if (ec)
    err = Err::unanswered(placeOf(url) + ": TLS handshake failed: " +
                          (ec == beast::error::timeout ? std::string("timed out") : ec.message()));
  return !ec;
}

// One upgrade attempt at `url`: resolve, connect, TLS for https, upgrade, read.
Attempt attemptAt(const std::string& url, const Request& request, const StreamHandlers& handlers) {
  const Result<URL> parsed = parseURL(url);
  const URL& target = parsed.value;
  if (parsed.err || (target.scheme != "http" && target.scheme != "https"))
    return {{StreamEnd(), Err::unanswered(placeOf(url) + ": not an http or https URL")}, ""};

  Loop loop(handlers.stop);
  const auto setUpBy = Clock::now() + std::chrono::seconds(connectTimeout());
  Err failed;
  tcp::resolver::results_type addresses;
  if (!lookUp(loop, target, setUpBy, url, addresses, failed))
    return {{StreamEnd(), failed}, ""};

  if (target.scheme == "http") {
    ws::stream<beast::tcp_stream> socket(loop.context());
    if (!connectTo(loop, beast::get_lowest_layer(socket), addresses, setUpBy, url, failed))
      return {{StreamEnd(), failed}, ""};
    return converse(loop, socket, target, url, request, handlers);
  }
  ssl::context tls(ssl::context::tls_client);
  trustLikeCurl(tls);
  tls.set_verify_mode(ssl::verify_peer);
  ws::stream<beast::ssl_stream<beast::tcp_stream>> socket(loop.context(), tls);
  if (!connectTo(loop, beast::get_lowest_layer(socket), addresses, setUpBy, url, failed) ||
      !shakeHands(loop, socket, target.host, url, failed))
    return {{StreamEnd(), failed}, ""};
  return converse(loop, socket, target, url, request, handlers);
}

}  // namespace

Result<StreamEnd> listen(const Request& request, const StreamHandlers& handlers) {
  const std::string where = placeOf(request.url);
  curl_slist* checked = nullptr;
  Err bad = headerList(request.headers, &checked);
  curl_slist_free_all(checked);
  if (bad)
    return {StreamEnd(), Err::unanswered(where + ": " + bad.text())};
  std::string url = request.url;
  for (int followed = 0;; ++followed) {
    const auto began = Clock::now();
    Attempt attempt;
    try {
      attempt = attemptAt(url, request, handlers);
    } catch (const boost::system::system_error& e) {
      // Beast and Asio throw when they cannot make what a connection needs
      // (an io_context's eventfd, the resolver's thread).
      const std::string lack = descriptorFault(e.code());
      attempt.result.err = Err::unanswered(placeOf(url) + ": " + (lack.empty() ? e.what() : lack));
    } catch (const std::exception& e) {
      attempt.result.err = Err::unanswered(placeOf(url) + ": " + e.what());
    }
    if (!attempt.traced)
      traceRequest("GET", url, 0,
                   std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count(), 0);
    if (attempt.redirect.empty())
      return attempt.result;
    if (followed == kMaxRedirects)
      return {StreamEnd(), Err::unanswered(where + ": more than " + std::to_string(kMaxRedirects) + " redirects")};
    url = attempt.redirect;
  }
}

}  // namespace vantorel
