/*
 * Reads, creates and replaces local files through POSIX calls and takes path strings apart. Errors
 * are worded from errno, so errno has to be read before a later call can overwrite it.
 * createPrivateFile and replaceFile share writeAll and count a file as written only once close has
 * succeeded too. Replacement fills a second file in the same folder and renames it over the
 * target, while the path helpers work on text alone and never touch the disk.
 */
#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "util/text.h"

namespace vantorel {

namespace {

// How many names `createPrivateFile` tries before it gives up.
constexpr int kUniqueNameTries = 100;

Err osError(const std::string& verb, const std::string& path, int code, CauseCase cause = CauseCase::AsGiven) {
  std::string text = std::strerror(code);
  return Err(verb + " " + path + ": " + (cause == CauseCase::Lower ? lower(text) : text));
}

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0)
    ::close(fd_);
}

// Resetting fd_ stops the destructor from closing the same number again, when another thread may
// already hold it for a different file.
int Descriptor::close() {
  int rc = ::close(fd_);
  fd_ = -1;
  return rc;
}

Result<std::string> readLocalFile(const std::string& path, CauseCase cause) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid())
    return {"", osError("open", path, errno, cause)};
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return {"", osError("read", path, errno, cause)};
    if (n == 0)
      break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return {content, Err()};
}

Err checkReadable(const std::string& path, CauseCase cause) {
  // Not blocking: a named pipe without a writer yet opens at once.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid())
    return osError("open", path, errno, cause);
  struct stat info;
  // Opening a folder read-only succeeds and only a read would fail, so the folder is detected here
  // and reported with the cause a read would give.
  if (::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode))
    return osError("read", path, EISDIR, cause);
  return Err();
}

bool writeAll(int fd, const std::string& content) {
  size_t written = 0;
  while (written < content.size()) {
    // write may take only part of the bytes: when 4 of 10 are taken, the next call starts at
    // offset 4 and asks for the remaining 6.
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

Result<std::string> createPrivateFile(const std::string& stem, const std::string& extension,
                                      const std::string& content) {
  std::string path = stem + extension;
  int raw = -1;
  for (int n = 1; n <= kUniqueNameTries; ++n) {
    // Never through a link someone placed there, never over a file that
    // exists: a taken name moves on to the next.
    raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a taken name is worth another try. For the stem "key" and the extension ".pem" the
    // names run key.pem, key-1.pem, key-2.pem.
    if (raw >= 0 || errno != EEXIST)
      break;
    path = stem + "-" + std::to_string(n) + extension;
  }
  Descriptor fd(raw);
  if (!fd.valid())
    return {path, osError("open", path, errno)};
  if (!writeAll(fd.get(), content) || fd.close() != 0)
    return {path, osError("write", path, errno)};
  return {path, Err()};
}

Err replaceFile(const std::string& path, const std::string& content, mode_t newMode, FileMode rule) {
  mode_t mode = newMode;
  struct stat st;
  // When stat fails, as it does for a new file, newMode stands. The mask 07777 drops the file type
  // that st_mode also carries.
  if (rule == FileMode::KeepExisting && stat(path.c_str(), &st) == 0)
    mode = st.st_mode & 07777;
  const std::string temp = path + ".tmp-" + std::to_string(getpid());
  Descriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid())
    return osError("open", temp, errno);
  // The order matters: mode and data are final and synced before rename, so the target name
  // switches from the old file straight to a complete one.
  if (!writeAll(fd.get(), content) || fchmod(fd.get(), mode) != 0 || fsync(fd.get()) != 0 || fd.close() != 0 ||
      rename(temp.c_str(), path.c_str()) != 0) {
    // unlink may change errno, so the cause of the failure is saved first.
    int saved = errno;
    unlink(temp.c_str());
    return osError("write", path, saved);
  }
  return Err();
}

TemporaryFile::TemporaryFile(const std::string& target)
    : path_(folderOf(target) + "/." + lastElement(target) + ".part-XXXXXX") {
  // mkostemp replaces the XXXXXX inside path_ itself, so path_ holds the real name from here on.
  fd_ = mkostemp(path_.data(), O_CLOEXEC);
  made_ = fd_ >= 0;
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0)
    ::close(fd_);
  if (made_ && !kept_)
    unlink(path_.c_str());
}

Err TemporaryFile::keepAs(const std::string& target) {
  const bool flushed = fsync(fd_) == 0;
  // close may overwrite errno, so the cause of a failed fsync is kept apart. After a failure kept_
  // stays false and the destructor removes the file.
  const int code = errno;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!flushed || !closed)
    return Err(std::strerror(flushed ? errno : code));
  if (std::rename(path_.c_str(), target.c_str()) != 0)
    return Err(std::strerror(errno));
  kept_ = true;
  return Err();
}

void makeFolders(const std::string& dir, mode_t mode) {
  std::string path = !dir.empty() && dir[0] == '/' ? "/" : "";
  size_t start = 0;
  while (start <= dir.size()) {
    size_t end = dir.find('/', start);
    if (end == std::string::npos)
      end = dir.size();
    const std::string part = dir.substr(start, end - start);
    // Empty parts come from leading, doubled or trailing slashes: "/a//b" makes "/a" and then
    // "/a/b".
    if (!part.empty()) {
      path += part;
      mkdir(path.c_str(), mode);
      path += "/";
    }
    start = end + 1;
  }
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastElement(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string cleanPath(const std::string& path) {
  const bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    const std::string part = path.substr(start, end - start);
    // A ".." removes the element before it unless that is an unresolved ".." itself, so
    // "a/../../b" becomes "../b". Nothing lies above the root, so "/../a" becomes "/a".
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!rooted)
        parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i)
    out += (i ? "/" : "") + parts[i];
  return out.empty() ? "." : out;
}

}  // namespace vantorel
