/*
 * Plays the server end of scripted WebSocket streams and forwards plain HTTP requests to a panel
 * on another loopback port. One thread accepts connections and gives each its own thread, which
 * reads a single request, looks up what is set for its path and runs those steps in order. The
 * threads and the public methods meet in one State, whose mutex guards the containers. A stream
 * copies its script when the upgrade arrives, so a path has to be set up before its client
 * connects.
 */
#include "support/log_peer.h"

#include <atomic>

#include <httplib.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <utility>

namespace fake {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;

// Shared by the peer and its threads through shared_ptr. `backPort` and `key` are written before
// the acceptor thread starts and only read afterwards, hence without the mutex.
struct LogPeer::State {
  asio::io_context context;
  tcp::acceptor acceptor{context};
  int backPort = 0;
  std::string key;
  mutable std::mutex mutex;
  std::map<std::string, Script> scripts;
  std::map<std::string, LogPeer::Handler> handlers;
  std::vector<Upgrade> upgrades;
  std::vector<std::string> received;
  std::vector<std::shared_ptr<tcp::socket>> open;
  std::vector<std::thread> connections;
  bool stopping = false;
  size_t openStreams = 0;
  size_t mostAtOnce = 0;
  std::atomic<size_t> sent{0};
};

namespace {

// Repeats the request as a new HTTP call and copies back status, content type and body; other
// answer headers are left out. If no answer comes, the client gets 502. Each connection serves one
// request and is then shut down.
void passOn(tcp::socket& socket, http::request<http::string_body>& request, int backPort) {
  httplib::Client client("127.0.0.1", backPort);
  // Many clients at once queue at the panel behind: only a hang may reach
  // the limits (the library's 5 s read limit is within a loaded machine's).
  client.set_connection_timeout(60, 0);
  client.set_read_timeout(60, 0);
  client.set_write_timeout(60, 0);
  httplib::Request forward;
  forward.method = std::string(request.method_string());
  forward.path = std::string(request.target());
  // Host and Content-Length are left for httplib to fill in for the new connection; the other
  // fields go through, repeated ones included.
  for (const auto& field : request)
    if (field.name() != http::field::host && field.name() != http::field::content_length)
      forward.headers.emplace(std::string(field.name_string()), std::string(field.value()));
  forward.body = request.body();
  auto answer = client.send(forward);
  http::response<http::string_body> reply;
  reply.version(11);
  reply.keep_alive(false);
  if (!answer) {
    reply.result(http::status::bad_gateway);
  } else {
    reply.result(static_cast<unsigned>(answer->status));
    reply.set(http::field::content_type, answer->get_header_value("Content-Type"));
    reply.body() = answer->body;
  }
  reply.prepare_payload();
  beast::error_code ignored;
  http::write(socket, reply, ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
}

// Read what the client sends, answering nothing, until it leaves.
void holdOpen(tcp::socket& socket) {
  char scrap[4096];
  beast::error_code ec;
  while (!ec)
    socket.read_some(asio::buffer(scrap), ec);
}

// Read until the client closes (answering its close frame) or leaves.
void waitForClose(ws::stream<tcp::socket&>& stream) {
  beast::flat_buffer buffer;
  beast::error_code ec;
  while (!ec)
    stream.read(buffer, ec);
}

}  // namespace

// Keeps only the port of `behind`. Port 0 lets the system pick a free one, and listening starts
// before the thread does, so clients can connect once the constructor returns.
LogPeer::LogPeer(const Panel& behind, std::string key) : state_(std::make_shared<State>()) {
  state_->backPort = behind.port();
  state_->key = std::move(key);
  tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(local.protocol());
  state_->acceptor.bind(local);
  state_->acceptor.listen();
  acceptor_ = std::thread([state = state_] {
    for (;;) {
      auto socket = std::make_shared<tcp::socket>(state->context);
      beast::error_code ec;
      state->acceptor.accept(*socket, ec);
      std::lock_guard<std::mutex> hold(state->mutex);
      // The destructor sets `stopping` before it connects, so the connection that wakes accept()
      // ends the loop here instead of being served.
      if (ec || state->stopping)
        return;
      state->open.push_back(socket);
      state->connections.emplace_back([state, socket] {
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        beast::error_code e;
        http::read(*socket, buffer, request, e);
        if (e)
          return;
        if (!ws::is_upgrade(request)) {
          passOn(*socket, request, state->backPort);
          return;
        }
        const std::string target(request.target());
        const size_t mark = target.find('?');
        Upgrade up{target.substr(0, mark), mark == std::string::npos ? "" : target.substr(mark + 1),
                   std::string(request["x-api-key"])};
        Script script;
        LogPeer::Handler handler;
        {
          std::lock_guard<std::mutex> scripted(state->mutex);
          state->upgrades.push_back(up);
          state->mostAtOnce = std::max(state->mostAtOnce, ++state->openStreams);
          auto found = state->scripts.find(up.path);
          if (found != state->scripts.end())
            script = found->second;
          auto served = state->handlers.find(up.path);
          if (served != state->handlers.end()) {
            handler = served->second;
            script = {receive()};
          }
        }
        // The stream stops counting as open before the client can tell that
        // it has ended.
        bool counted = true;
        // Can run twice, from a Close or Drop step and again from AtEnd; `counted` lets only the
        // first run lower the number.
        auto over = [&] {
          std::lock_guard<std::mutex> left(state->mutex);
          if (std::exchange(counted, false))
            --state->openStreams;
        };
        // Covers every return below, so a refusal, a failed write or a client that leaves also
        // lowers the count.
        struct AtEnd {
          std::function<void()> run;
          ~AtEnd() { run(); }
        } atEnd{over};
        if (!script.empty() && script.front().kind == Step::Refuse) {
          http::response<http::string_body> refusal;
          refusal.version(11);
          refusal.keep_alive(false);
          refusal.result(static_cast<unsigned>(script.front().value));
          refusal.set(http::field::content_type, "text/plain");
          refusal.body() = script.front().text;
          refusal.prepare_payload();
          http::write(*socket, refusal, e);
          socket->shutdown(tcp::socket::shutdown_both, e);
          return;
        }
        // With raw bytes or a hold first there is no handshake and no key check; the script works
        // on the plain socket.
        const bool bare = !script.empty() && (script.front().kind == Step::Raw || script.front().kind == Step::Hold);
        ws::stream<tcp::socket&> stream(*socket);
        if (!bare)
          stream.accept(request, e);
        if (e)
          return;
        if (!bare && up.key != state->key) {
          stream.close(ws::close_reason(), e);
          waitForClose(stream);
          return;
        }
        // JSON text that replaces "{id}": null until a message with an "id" comes, and unchanged
        // by messages without one.
        std::string lastId = "null";
        // By index: a handler's script is appended while it runs.
        for (size_t next = 0; next < script.size(); ++next) {
          // A copy, because the insert in the Receive step may move the vector's elements.
          const Step step = script[next];
          switch (step.kind) {
            case Step::Receive: {
              beast::flat_buffer message;
              stream.read(message, e);
              if (e)
                return;
              const std::string text = beast::buffers_to_string(message.data());
              // With exceptions off, text that is not JSON gives a discarded value, which is no
              // object. dump() keeps the type: 7 stays 7, a string keeps its quotes.
              const auto parsed = nlohmann::json::parse(text, nullptr, false);
              if (parsed.is_object() && parsed.contains("id"))
                lastId = parsed["id"].dump();
              {
                std::lock_guard<std::mutex> recorded(state->mutex);
                state->received.push_back(text);
              }
              if (handler) {
                // exchange() empties `handler`, so it answers only the first message. No lock is
                // held meanwhile, so it may call the peer's own methods.
                Script more = std::exchange(handler, nullptr)(text);
                script.insert(script.end(), more.begin(), more.end());
              }
              break;
            }
            case Step::Reply: {
              std::string text = step.text;
              // With a lastId of 7, {"id":{id}} becomes {"id":7}. The search resumes behind the
              // inserted text, so an id that itself contains "{id}" is not expanded again.
              for (size_t at = text.find("{id}"); at != std::string::npos; at = text.find("{id}", at + lastId.size()))
                text.replace(at, 4, lastId);
              stream.text(true);
              stream.write(asio::buffer(text), e);
              break;
            }
            case Step::Refuse:
              break;
            case Step::Send:
              stream.text(true);
              stream.write(asio::buffer(step.text), e);
              if (!e)
                ++state->sent;
              break;
            case Step::Call:
              step.action();
              break;
            case Step::Pause:
              std::this_thread::sleep_for(std::chrono::milliseconds(step.value));
              break;
            case Step::Close:
              over();
              // A `value` of 0 sends neither code nor reason, so `text` is ignored then.
              stream.close(step.value ? ws::close_reason(static_cast<ws::close_code>(step.value), step.text)
                                      : ws::close_reason(),
                           e);
              waitForClose(stream);
              return;
            case Step::Drop:
              over();
              socket->shutdown(tcp::socket::shutdown_both, e);
              socket->close(e);
              return;
            case Step::Raw:
              asio::write(*socket, asio::buffer(step.text), e);
              break;
            case Step::Hold:
              holdOpen(*socket);
              return;
          }
          // After a failed write the remaining steps, Call included, do not run.
          if (e)
            return;
        }
        waitForClose(stream);
      });
    }
  });
}

// The order matters: the acceptor is joined before the lists are read, so no connection can be
// added afterwards. Shutting the sockets down makes blocked reads and writes fail, which ends
// their threads; a Pause or Call in progress is waited for.
LogPeer::~LogPeer() {
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->stopping = true;
  }
  beast::error_code ignored;
  // Wake the acceptor with a connection of our own, then end every stream.
  {
    tcp::socket poke(state_->context);
    poke.connect(state_->acceptor.local_endpoint(), ignored);
  }
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    for (auto& socket : state_->open)
      socket->shutdown(tcp::socket::shutdown_both, ignored);
    connections.swap(state_->connections);
  }
  // Joined without the mutex, because a stream takes it on its way out and would block forever.
  for (auto& connection : connections)
    connection.join();
}

Step replyStarted() {
  return reply(R"({"id":{id},"jsonrpc":"2.0","result":{"type":"started"}})");
}

Step replyLine(const std::string& text) {
  return reply(R"({"id":{id},"jsonrpc":"2.0","result":{"type":"data","data":{"json":)" + nlohmann::json(text).dump() +
               "}}}");
}

Step replyStopped() {
  return reply(R"({"id":{id},"jsonrpc":"2.0","result":{"type":"stopped"}})");
}

// `message` is escaped but `code` is pasted in as it is, so it must need no escaping. The two
// numbers do not depend on `code`.
Step replyError(const std::string& message, const std::string& code) {
  return reply(R"({"id":{id},"jsonrpc":"2.0","error":{"json":{"message":)" + nlohmann::json(message).dump() +
               R"(,"code":-32004,"data":{"code":")" + code + R"(","httpStatus":404}}}})");
}

// Writes the length in the shortest of three forms, high byte first. In hex, a text frame of 5
// bytes gives 81 05 and one of 300 gives 81 7E 01 2C; from 65536 on, 7F and eight length bytes
// follow. A `first` of 0 or more replaces the whole first byte, `opcode` included.
std::string frameHeader(int opcode, uint64_t length, int first) {
  std::string header(1, static_cast<char>(first >= 0 ? first : 0x80 | opcode));
  if (length < 126) {
    header += static_cast<char>(length);
  } else if (length < 65536) {
    header += static_cast<char>(126);
    header += static_cast<char>(length >> 8);
    header += static_cast<char>(length & 0xff);
  } else {
    header += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8)
      header += static_cast<char>((length >> shift) & 0xff);
  }
  return header;
}

std::string LogPeer::url() const {
  return "http://127.0.0.1:" + std::to_string(state_->acceptor.local_endpoint().port());
}

// Removes the path's handler, because a handler wins over a script when a stream looks both up.
void LogPeer::on(const std::string& path, Script script) {
  std::lock_guard<std::mutex> hold(state_->mutex);
  state_->handlers.erase(path);
  state_->scripts[path] = std::move(script);
}

void LogPeer::serve(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> hold(state_->mutex);
  state_->scripts.erase(path);
  state_->handlers[path] = std::move(handler);
}

std::vector<Upgrade> LogPeer::upgrades() const {
  std::lock_guard<std::mutex> hold(state_->mutex);
  return state_->upgrades;
}

std::vector<std::string> LogPeer::received() const {
  std::lock_guard<std::mutex> hold(state_->mutex);
  return state_->received;
}

size_t LogPeer::sent() const {
  return state_->sent.load();
}

size_t LogPeer::mostAtOnce() const {
  std::lock_guard<std::mutex> hold(state_->mutex);
  return state_->mostAtOnce;
}

}  // namespace fake
