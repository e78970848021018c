#pragma once

// A stand-in for a panel's WebSocket log streams in front of a fake panel:
// upgrades to the scripted paths are checked for the key and answered by
// script, every other request is passed on to the fake panel behind, so
// both live at one address as on a real panel.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_panel.h"

namespace fake {

// One step of a scripted stream.
struct Step {
  enum Kind { Send, Pause, Close, Drop, Receive, Reply, Refuse, Raw, Hold, Call } kind;
  std::string text;  // Send, Reply: the message; Close: the reason; Refuse: the body; Raw: the bytes
  int value = 0;     // Pause: milliseconds; Close: the code (0: none); Refuse: the status
  std::function<void()> action = {};  // Call: what to run
};
inline Step send(const std::string& text) { return {Step::Send, text, 0}; }
inline Step pause(int ms) { return {Step::Pause, "", ms}; }
inline Step closeWith(int code, const std::string& reason = "") { return {Step::Close, reason, code}; }
inline Step drop() { return {Step::Drop, "", 0}; }
// Wait for one message of the client and record it (see `received`).
inline Step receive() { return {Step::Receive, "", 0}; }
// Send `text` with every "{id}" replaced by the "id" (as JSON) of the last
// message received: the answer to a subscription request.
inline Step reply(const std::string& text) { return {Step::Reply, text, 0}; }
// As the first step: refuse the upgrade with HTTP status `status` and `body`.
inline Step refuse(int status, const std::string& body) { return {Step::Refuse, body, status}; }
// `bytes` written on the connection as they are, outside any frame: a
// hostile peer's frames. A script that begins with raw bytes or a hold
// answers the upgrade with them (nothing else is sent).
inline Step raw(const std::string& bytes) { return {Step::Raw, bytes, 0}; }
// Keep the TCP connection open and say nothing more, not even to a close
// frame, until the client leaves (what it sends is read and dropped).
inline Step hold() { return {Step::Hold, "", 0}; }
// Run `action` on the peer's thread when the script comes to it (to see
// what another peer has done by then, say).
inline Step call(std::function<void()> action) { return {Step::Call, "", 0, std::move(action)}; }
// A subscription's answers as the panel sends them (replies to the
// client's request): started, one value of it (a log line), stopped, and
// the panel's error with tRPC code `code` ("NOT_FOUND").
Step replyStarted();
Step replyLine(const std::string& text);
Step replyStopped();
Step replyError(const std::string& message, const std::string& code);
// A frame header of opcode `opcode` (1 text, 8 close...) declaring
// `length` bytes of payload, unmasked, FIN set (`first` is its first byte
// when given).
std::string frameHeader(int opcode, uint64_t length, int first = -1);

// What a stream does: its steps, then (unless a step ended it) silence
// while it stays open, as a followed log that does not grow.
using Script = std::vector<Step>;

// One upgrade as the peer received it.
struct Upgrade {
  std::string path;   // "/listen-deployment"
  std::string query;  // raw text after "?"
  std::string key;    // the x-api-key header
};

class LogPeer {
 public:
  // In front of `behind`; upgrades must carry `key`. A wrong key is
  // answered as the panel does: accepted, then closed without a code.
  LogPeer(const Panel& behind, std::string key);
  ~LogPeer();
  LogPeer(const LogPeer&) = delete;
  LogPeer& operator=(const LogPeer&) = delete;

  // "http://127.0.0.1:PORT"
  std::string url() const;
  // Streams at `path` follow `script` (the latest one set, or handler).
  void on(const std::string& path, Script script);
  // Streams at `path` take the client's first message (recorded as a
  // Receive step records it), then follow the script that `handler`
  // returns for it. The handler runs on the stream's thread, so it may do
  // the work that the message asks for before it answers.
  using Handler = std::function<Script(const std::string& message)>;
  void serve(const std::string& path, Handler handler);
  // Every upgrade received so far.
  std::vector<Upgrade> upgrades() const;
  // Every message that a Receive step took from a client, in order.
  std::vector<std::string> received() const;
  // How many Send steps have been written out so far, on every stream.
  size_t sent() const;
  // The most upgraded streams that were open at once. A stream counts from
  // its upgrade request until its script closes or drops it, or the client
  // leaves.
  size_t mostAtOnce() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread acceptor_;
};

}  // namespace fake
