#include "core/local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// How many names `createPrivateFile` tries before it gives up.
constexpr int kUniqueNameTries = 100;

Err osError(const std::string& verb, const std::string& path, int code) {
  return Err(verb + " " + path + ": " + std::strerror(code));
}

// Closes a descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Close now and report the outcome (a delayed write error shows here).
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace

std::pair<std::string, Err> readLocalFile(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return {"", osError("open", path, errno)};
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return {"", osError("read", path, errno)};
    if (n == 0)
      break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return {content, Err()};
}

std::pair<std::string, Err> createPrivateFile(const std::string& stem, const std::string& extension,
                                              const std::string& content) {
  std::string path = stem + extension;
  int raw = -1;
  for (int n = 1; n <= kUniqueNameTries; ++n) {
    // Never through a link someone placed there, never over a file that
    // exists: a taken name moves on to the next.
    raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (raw >= 0 || errno != EEXIST)
      break;
    path = stem + "-" + std::to_string(n) + extension;
  }
  Descriptor fd(raw);
  if (fd.get() < 0)
    return {path, osError("open", path, errno)};
  size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd.get(), content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return {path, osError("write", path, errno)};
    written += static_cast<size_t>(n);
  }
  if (fd.close() != 0)
    return {path, osError("write", path, errno)};
  return {path, Err()};
}
