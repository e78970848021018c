#pragma once

#include <string>
#include <sys/types.h>

#include "util/err.h"

namespace vantorel {

// Local files: whole-file reads and writes, folders, descriptors.

// Closes a file descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Close now and report the outcome (a delayed write error shows here).
  int close();

 private:
  int fd_;
};

// How an error names the operating system's cause: as it words it ("No such
// file or directory"), or in lower case ("no such file or directory").
enum class CauseCase { AsGiven, Lower };

// The whole content of the file at `path`. Fails with "open PATH: cause" or
// "read PATH: cause".
Result<std::string> readLocalFile(const std::string& path, CauseCase cause = CauseCase::AsGiven);

// Whether `path` could be read, without reading any of it (a pipe keeps
// its bytes for the real read): fails as `readLocalFile` would on a path
// that cannot be opened or is a folder.
Err checkReadable(const std::string& path, CauseCase cause = CauseCase::AsGiven);

// Write all of `content` to `fd`, retrying interrupted and partial writes;
// false with errno set when a write fails.
bool writeAll(int fd, const std::string& content);

// Create a new file `stem` + `extension`, readable and writable by the owner
// only, holding `content`. The name is never one that exists already (a
// file, a folder or a symbolic link): a taken name becomes `stem`-1 +
// `extension`, -2 and so on. Returns the name used, and fails with
// "open PATH: cause" or "write PATH: cause".
Result<std::string> createPrivateFile(const std::string& stem, const std::string& extension,
                                      const std::string& content);

// Whether a replaced file keeps the mode it had or takes the one given.
enum class FileMode { KeepExisting, Set };

// Replace the file at `path` with `content` atomically: written and synced
// beside it, then renamed over it, so a failed write never leaves half a
// file. A new file gets `newMode`; an existing one keeps its mode unless
// `rule` is `FileMode::Set`. Fails with "open TEMP: cause" or
// "write PATH: cause".
Err replaceFile(const std::string& path, const std::string& content, mode_t newMode,
                FileMode rule = FileMode::KeepExisting);

// A new file beside `target` (".NAME.part-XXXXXX" in its folder, readable
// and writable by the owner only) that takes its place once it is whole:
// removed on every way out unless `keepAs` put it in place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // The open file, -1 when it could not be made (errno says why).
  int fd() const { return fd_; }

  // Flush it to disk, close it and rename it to `target`. Fails with the
  // operating system's cause.
  Err keepAs(const std::string& target);

 private:
  std::string path_;
  int fd_ = -1;
  bool made_ = false;  // the file exists
  bool kept_ = false;  // it is in place of its target
};

// Create every missing folder of `dir` with permissions `mode`, as mkdir -p
// does; a folder that cannot be made is left for the caller's next step to
// report.
void makeFolders(const std::string& dir, mode_t mode);

// The folder part of `path`: "." when it has none, "/" for a file in the root.
std::string folderOf(const std::string& path);

// The last element of `path`: what follows its last "/".
std::string lastElement(const std::string& path);

// `path` with repeated separators, "." elements and resolvable ".."
// elements removed; "." when nothing is left.
std::string cleanPath(const std::string& path);

}  // namespace vantorel
