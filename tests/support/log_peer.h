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
  enum Kind { Send, Pause, Close, Drop, Raw, Hold } kind;
  std::string text;  // Send: the message; Close: the reason; Raw: the bytes
  int value = 0;     // Pause: milliseconds; Close: the code (0: none)
};
inline Step send(const std::string& text) { return {Step::Send, text, 0}; }
inline Step pause(int ms) { return {Step::Pause, "", ms}; }
inline Step closeWith(int code, const std::string& reason = "") { return {Step::Close, reason, code}; }
inline Step drop() { return {Step::Drop, "", 0}; }
// `bytes` written on the connection as they are, outside any frame: a
// hostile peer's frames. A script that begins with raw bytes or a hold
// answers the upgrade with them (nothing else is sent).
inline Step raw(const std::string& bytes) { return {Step::Raw, bytes, 0}; }
// Keep the TCP connection open and say nothing more, not even to a close
// frame, until the client leaves (what it sends is read and dropped).
inline Step hold() { return {Step::Hold, "", 0}; }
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
  // Streams at `path` follow `script` (the latest one set).
  void on(const std::string& path, Script script);
  // Every upgrade received so far.
  std::vector<Upgrade> upgrades() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread acceptor_;
};

}  // namespace fake
