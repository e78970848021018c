#include "support/silent_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace fake {

namespace {

// Bind `fd` to 127.0.0.1 and a port the kernel picks; return that port, or
// 0 when the socket cannot be bound.
int bindLoopback(int fd) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t size = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
    return 0;
  return ntohs(addr.sin_port);
}

}  // namespace

LoopbackPort::LoopbackPort(bool listening) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  port_ = bindLoopback(fd_);
  if (port_ == 0 || (listening && ::listen(fd_, 16) != 0))
    throw std::runtime_error("cannot hold a loopback port");
}

LoopbackPort::~LoopbackPort() {
  if (fd_ >= 0)
    ::close(fd_);
}

std::string LoopbackPort::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace fake
