#pragma once

#include <memory>
#include <string>
#include <vector>

#include "util/err.h"

namespace vantorel {

// What is read of a panel at most once while its record lives (see
// panel/version.h); a new record starts with nothing read.
struct PanelMemo;
std::shared_ptr<PanelMemo> newPanelMemo();

// One registered panel. `APIKey` is the plain key in memory, unless the
// stored key could not be opened: then `KeyError` says why and `APIKey`
// holds the stored form, which is written back unchanged. Copies of a record
// share its `memo`, so every step of one run asks a panel once; each load of
// the registry (each pass of --watch) makes new records.
struct Panel {
  std::string Name;
  std::string URL;
  std::string APIKey;
  std::string KeyError = {};
  std::shared_ptr<PanelMemo> memo = newPanelMemo();
};

// The path of the registry file: panels.json in the folder vantorel of the
// user's configuration folder, or the relative vantorel/panels.json when the
// platform names no such folder.
const std::string& configPath();

// The panels of the registry file in file order, keys opened where they can
// be (see `KeyError`). A missing file is an empty registry; an unreadable or
// malformed one fails with "cannot read PATH: cause".
Result<std::vector<Panel>> loadFile();

// The panels of the registry file as `loadFile` reads them, but every key in
// its stored form: no key is opened, so no passphrase is asked for and no
// key derivation is paid, for readers of the names alone. Fails as
// `loadFile` does.
Result<std::vector<Panel>> loadFileSealed();

// The error of the first key of `panels` that could not be opened; success
// when every key is open.
Err keysOpen(const std::vector<Panel>& panels);

// Why `key` cannot be stored as a plain key, "" when it can: it must not
// begin with the mark of a sealed key or hold control characters (it goes
// into a request header as it is).
std::string keyProblem(const std::string& key);

// Why `url` cannot be a panel's address, "" when it can: it must be http://
// or https:// with a host, an optional port in 1-65535 and an optional path,
// without blanks, control characters or a user part, and its path must not
// end in "/api" (requests add that themselves). The text quotes `url` with
// any password in it masked.
std::string addressProblem(const std::string& url);

// Holds the registry's advisory lock (a lock file beside it) from `take`
// to destruction, so that read-modify-write sequences of concurrent
// processes do not lose each other's changes. Reading needs no lock: every
// write is an atomic rename.
class RegistryLock {
 public:
  RegistryLock() = default;
  ~RegistryLock();
  // Wait for the lock. Fails with "cannot lock PATH: cause" when the lock
  // file cannot be opened or locked.
  Err take();
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

 private:
  int fd_ = -1;
};

// Write the whole registry file from `panels`, keys in their stored form,
// atomically (see `replaceFile`).
Err save(const std::vector<Panel>& panels);

// The panels of the file with the environment panels laid over them.
Result<std::vector<Panel>> load();

// `filePanels` (as `loadFile` gave them) with the environment panels laid
// over them, for callers that have read the file already: each read opens
// every sealed key again, which costs one key derivation per key.
std::vector<Panel> withEnvironment(std::vector<Panel> filePanels);

// The registry file's text for `panels` as given (keys written unchanged).
std::string encodeRegistry(const std::vector<Panel>& panels);

// Read the registry file's `text` into `panels`, keys in their stored form
// (sealed ones not opened). Fails, with `panels` untouched, when `text` is not
// JSON, not an array, or holds an entry that is not an object; members are
// matched without regard to case, and a missing or non-text one reads as "".
Err decodeRegistry(const std::string& text, std::vector<Panel>& panels);

}  // namespace vantorel
