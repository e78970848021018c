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

// Give up the operation pending on `lowest`: close the connection under it
// and let the operation end.
void abandon(Loop& loop, beast::tcp_stream& lowest) {
  lowest.close();
  loop.drain(kCloseLimit);
}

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

// Upgrade the connection that `socket` (a websocket stream) will run on,
// then read messages until the stream ends. `lowest` is its TCP stream.
template <class Socket>
Attempt converse(Loop& loop, Socket& socket, const URL& target, const std::string& url, const Request& request,
                 const StreamHandlers& handlers) {
  const std::string where = "GET " + quote(maskUserinfo(url));
  Attempt attempt;
  auto& lowest = beast::get_lowest_layer(socket);
  lowest.expires_never();

  const auto headers = splitHeaders(request.headers);
  socket.set_option(ws::stream_base::decorator([&headers](ws::request_type& upgrade) {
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

  std::string hostHeader = target.hostText();
  if (target.port != defaultPort(target.scheme))
    hostHeader += ":" + std::to_string(target.port);

  ws::response_type answer;
  bool upgraded = false;
  error_code ec;
  socket.async_handshake(answer, hostHeader, target.target(), [&](error_code e) {
    ec = e;
    upgraded = true;
  });
  if (!loop.until(&upgraded, Clock::time_point::max())) {
    abandon(loop, lowest);  // stopped
    return attempt;
  }
  // The upgrade is a request like any other for the trace: its status is
  // 101 when the stream opened.
  traceRequest("GET", url, ec && ec != ws::error::upgrade_declined ? 0 : static_cast<long>(answer.result_int()),
               loop.elapsedMillis(), answer.body().size());
  attempt.traced = true;
  if (ec == ws::error::upgrade_declined) {
    const long status = static_cast<long>(answer.result_int());
    const auto location = answer.find(http::field::location);
    if (status >= 300 && status < 400 && location != answer.end()) {
      auto [next, refused] = redirectTarget(url, std::string(location->value()), request.redirects);
      attempt.result.err = refused;
      attempt.redirect = next;
      return attempt;
    }
    std::string body = trim(answer.body());
    if (body.size() > kRefusalBodyKept)
      body = body.substr(0, kRefusalBodyKept) + "... (" + std::to_string(answer.body().size()) + " bytes in all)";
    const std::string reason = std::string(answer.reason()).empty() ? reasonPhrase(status) : std::string(answer.reason());
    attempt.result.err = Err::refusal(where + ": " + std::to_string(status) + (reason.empty() ? "" : " " + reason) +
                                          (body.empty() ? "" : ": " + body),
                                      status);
    return attempt;
  }
  if (ec) {
    attempt.result.err = Err::unanswered(where + ": " + reasonOf(ec));
    return attempt;
  }

  for (const std::string& message : handlers.greeting) {
    bool sent = false;
    socket.text(true);
    socket.async_write(asio::buffer(message), [&](error_code e, size_t) {
      ec = e;
      sent = true;
    });
    if (!loop.until(&sent, Clock::time_point::max())) {
      abandon(loop, lowest);  // stopped
      return attempt;
    }
    if (ec) {
      attempt.result.err = Err::unanswered(where + ": " + reasonOf(ec));
      return attempt;
    }
  }

  StreamEnd& end = attempt.result.value;
  // A close frame from the peer is seen here as it comes, before Beast has
  // answered it and the connection is down.
  bool closeFrame = false;
  socket.control_callback([&closeFrame](ws::frame_type kind, beast::string_view) {
    if (kind == ws::frame_type::close)
      closeFrame = true;
  });
  // Each message is read straight into the text handed over, at most
  // `kStreamMessageMax` of it, a piece at a time: a long message still on
  // its way is the peer talking, so it never counts as idleness.
  std::string message;
  auto buffer = asio::dynamic_buffer(message, kStreamMessageMax);
  bool read = false;
  error_code readError;
  auto startRead = [&] {
    read = false;
    socket.async_read_some(buffer, kReadPiece, [&](error_code e, size_t) {
      readError = e;
      read = true;
    });
  };
  startRead();
  auto quietSince = Clock::now();
  auto askedSince = Clock::now();
  // When the stream stopped being open while a read is pending: the peer
  // closed it or broke the protocol, and Beast, having sent its close
  // frame, waits for the peer to end the connection.
  std::optional<Clock::time_point> failingSince;
  bool endHere = false;
  while (!endHere) {
    loop.until(&read, Clock::now() + kTick);
    if (read) {
      if (readError)
        break;
      if (socket.is_message_done()) {
        ++end.messages;
        if (handlers.text)
          handlers.text(message);
        buffer.consume(buffer.size());
      }
      // After the handler: the time it took (waiting for its turn to print,
      // say) is not the peer's silence.
      quietSince = Clock::now();
      startRead();
    } else if (!failingSince && !socket.is_open()) {
      // Whatever the peer does next, it has nothing more to say: end the
      // reading side so that Beast's wait ends now.
      failingSince = Clock::now();
      error_code ignored;
      lowest.socket().shutdown(tcp::socket::shutdown_receive, ignored);
    }
    if (failingSince) {
      if (Clock::now() - *failingSince >= kCloseLimit)
        lowest.close();  // a peer that still floods the connection
      continue;
    }
    const auto now = Clock::now();
    if (handlers.stop && handlers.stop->load()) {
      endHere = true;
    } else if (handlers.giveUp && now - askedSince >= kTick) {
      askedSince = now;
      endHere = handlers.giveUp();
    }
    if (!endHere && !read && handlers.idleDone &&
        now - quietSince >= (end.messages == 0 ? std::max(handlers.idle, handlers.firstIdle) : handlers.idle)) {
      endHere = handlers.idleDone();
      quietSince = Clock::now();
    }
  }

  if (!endHere) {
    if (readError == ws::error::closed || closeFrame) {
      end.closedByPeer = true;
      end.closeCode = static_cast<int>(socket.reason().code);
      end.closeReason = std::string(socket.reason().reason.c_str());
    } else if (readError == ws::error::message_too_big || readError == ws::error::buffer_overflow) {
      attempt.result.err = Err::unanswered(where + ": a message larger than " +
                                           std::to_string(kStreamMessageMax >> 20) +
                                           " MiB (the limit of a stream message)");
    } else if (readError == ws::condition::protocol_violation) {
      attempt.result.err =
          Err::unanswered(where + ": the peer broke the WebSocket protocol: " + violationOf(readError));
    } else if (failingSince && readError != beast::error::timeout) {
      attempt.result.err = Err::unanswered(where + ": the peer broke the WebSocket protocol");
    } else {
      attempt.result.err = Err::unanswered(where + ": " + reasonOf(readError));
    }
    return attempt;
  }

  // Ended from here: say goodbye, but never wait long for the peer.
  bool closed = false;
  socket.async_close(ws::close_code::normal, [&](error_code) { closed = true; });
  const auto deadline = Clock::now() + kCloseLimit;
  loop.within(&closed, deadline);
  loop.within(&read, deadline);
  if (!closed || !read) {
    error_code ignored;
    lowest.socket().close(ignored);
    loop.drain(kCloseLimit);
  }
  return attempt;
}

// One upgrade attempt at `url`: resolve, connect, TLS for https, upgrade, read.
Attempt attemptAt(const std::string& url, const Request& request, const StreamHandlers& handlers) {
  const std::string where = "GET " + quote(maskUserinfo(url));
  const Result<URL> parsed = parseURL(url);
  const URL& target = parsed.value;
  if (parsed.err || (target.scheme != "http" && target.scheme != "https"))
    return {{StreamEnd(), Err::unanswered(where + ": not an http or https URL")}, ""};

  Loop loop(handlers.stop);
  const auto setUpBy = Clock::now() + std::chrono::seconds(connectTimeout());
  tcp::resolver resolver(loop.context());
  tcp::resolver::results_type addresses;
  error_code ec;
  bool resolved = false;
  resolver.async_resolve(target.host, std::to_string(target.port), [&](error_code e, tcp::resolver::results_type found) {
    ec = e;
    addresses = std::move(found);
    resolved = true;
  });
  if (!loop.until(&resolved, setUpBy)) {
    resolver.cancel();
    loop.drain(kCloseLimit);
    if (loop.stopped())
      return {};
    return {{StreamEnd(), Err::unanswered(where + ": name lookup timed out")}, ""};
  }
  if (ec)
    return {{StreamEnd(), Err::unanswered(where + ": could not resolve host " + target.host + ": " + ec.message())}, ""};

  // Connect `lowest`; false when stopped meanwhile.
  auto connect = [&](beast::tcp_stream& lowest, Err& err) -> bool {
    bool connected = false;
    lowest.expires_at(setUpBy);
    lowest.async_connect(addresses, [&](error_code e, const tcp::endpoint&) {
      ec = e;
      connected = true;
    });
    if (!loop.until(&connected, Clock::time_point::max())) {
      abandon(loop, lowest);
      return false;
    }
    if (ec)
      err = Err::unanswered(where + ": could not connect: " +
                            (ec == beast::error::timeout ? std::string("connection timed out") : reasonOf(ec)));
    return true;
  };

  Err failed;
  if (target.scheme == "http") {
    ws::stream<beast::tcp_stream> socket(loop.context());
    if (!connect(beast::get_lowest_layer(socket), failed))
      return {};
    if (failed)
      return {{StreamEnd(), failed}, ""};
    return converse(loop, socket, target, url, request, handlers);
  }

  ssl::context tls(ssl::context::tls_client);
  trustLikeCurl(tls);
  tls.set_verify_mode(ssl::verify_peer);
  ws::stream<beast::ssl_stream<beast::tcp_stream>> socket(loop.context(), tls);
  error_code notAddress;
  asio::ip::make_address(target.host, notAddress);
  if (notAddress)
    SSL_set_tlsext_host_name(socket.next_layer().native_handle(), target.host.c_str());
  socket.next_layer().set_verify_callback(ssl::host_name_verification(target.host));
  if (!connect(beast::get_lowest_layer(socket), failed))
    return {};
  if (failed)
    return {{StreamEnd(), failed}, ""};
  bool shaken = false;
  socket.next_layer().async_handshake(ssl::stream_base::client, [&](error_code e) {
    ec = e;
    shaken = true;
  });
  if (!loop.until(&shaken, Clock::time_point::max())) {
    abandon(loop, beast::get_lowest_layer(socket));  // stopped
    return {};
  }
  if (ec)
    return {{StreamEnd(), Err::unanswered(where + ": TLS handshake failed: " +
                                          (ec == beast::error::timeout ? std::string("timed out") : ec.message()))},
            ""};
  Attempt attempt = converse(loop, socket, target, url, request, handlers);
  return attempt;
}

}  // namespace

Result<StreamEnd> listen(const Request& request, const StreamHandlers& handlers) {
  const std::string where = "GET " + quote(maskUserinfo(request.url));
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
      attempt.result.err = Err::unanswered("GET " + quote(maskUserinfo(url)) + ": " + (lack.empty() ? e.what() : lack));
    } catch (const std::exception& e) {
      attempt.result.err = Err::unanswered("GET " + quote(maskUserinfo(url)) + ": " + e.what());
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
