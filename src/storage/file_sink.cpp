/*
 * Writes the parts of a download into a temporary file at their own offsets and puts that file in
 * the target's place at the end. `start` has to come first, as it makes the file the other steps
 * use. `take` stores a part, `readBack` feeds a stored part to a digest, and `finish` gives the
 * file its final name.
 */
#include "storage/file_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/text.h"

namespace vantorel {

namespace {

// How much of a part the digest reads back at a time.
constexpr size_t kReadBackChunk = 1u << 20;

// A call that returns 0 sets no errno, so EIO is named instead of a stale code.
std::string causeOf(ssize_t result) {
  return std::strerror(result < 0 ? errno : EIO);
}

}  // namespace

FileSink::FileSink(std::string path, int64_t size) : path_(std::move(path)), size_(size) {}

Err FileSink::start(TransferRun&) {
  file_ = std::make_unique<TemporaryFile>(path_);
  // The full length is set before any part arrives, so a size the file system refuses fails here.
  if (file_->fd() < 0 || ftruncate(file_->fd(), size_) != 0)
    return Err("download to " + quote(path_) + ": " + std::strerror(errno));
  return Err();
}

Err FileSink::take(TransferRun&, TransferGroup&, const Part& part, const char* bytes) {
  for (int64_t written = 0; written < part.length;) {
    // `pwrite` may take fewer bytes than asked. If 200 of 500 bytes at offset 1000 are written,
    // the next call sends 300 to offset 1200.
    const ssize_t n =
        pwrite(file_->fd(), bytes + written, static_cast<size_t>(part.length - written), part.offset + written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return Err("write the download: " + causeOf(n));
    written += n;
  }
#ifdef __linux__
  // Start writing it out now, so that the last flush before the rename has
  // little left to do.
  (void)sync_file_range(file_->fd(), part.offset, part.length, SYNC_FILE_RANGE_WRITE);
#endif
  return Err();
}

Err FileSink::readBack(const Part& part, ObjectDigest& digest) {
  // Calls on one sink share `chunk_`, so two `readBack` calls must not run at once.
  chunk_.resize(kReadBackChunk);
  for (int64_t done = 0; done < part.length;) {
    const size_t want = static_cast<size_t>(std::min(part.length - done, static_cast<int64_t>(kReadBackChunk)));
    const ssize_t n = pread(file_->fd(), chunk_.data(), want, part.offset + done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return Err("read the download back: " + causeOf(n));
    digest.add(chunk_.data(), static_cast<size_t>(n));
    done += n;
  }
  return Err();
}

Err FileSink::finish(TransferRun&) {
  if (Err err = file_->keepAs(path_))
    return err.wrap("download to " + quote(path_) + ": ");
  return Err();
}

}  // namespace vantorel
