#pragma once

#include <string>

namespace fake {

// A TCP port on 127.0.0.1 that the kernel picked, held for the object's
// life, so the kernel cannot hand it to another test's server meanwhile (as
// it could a port that was closed again).
class LoopbackPort {
 public:
  ~LoopbackPort();
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string url() const;

 protected:
  // Listening (connections wait in the kernel's backlog) or not (every
  // connection is refused).
  explicit LoopbackPort(bool listening);

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port that accepts connections (through the kernel's backlog) and never
// answers: a receiver that hangs.
class SilentListener : public LoopbackPort {
 public:
  SilentListener() : LoopbackPort(true) {}
};

// A port where every connection is refused: bound but never listening.
class ClosedPort : public LoopbackPort {
 public:
  ClosedPort() : LoopbackPort(false) {}
};

}  // namespace fake
