#pragma once

#include <string>

namespace fake {

// A TCP port on 127.0.0.1 that accepts connections (through the kernel's
// backlog) and never answers: a receiver that hangs.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  // "http://127.0.0.1:PORT"
  std::string url() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A TCP port on 127.0.0.1 where every connection is refused: bound for the
// object's life but never listening, so the kernel cannot hand it to another
// test's server meanwhile (as it could a port that was closed again).
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string url() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace fake
