/*
 * Keeps the list of panels in a JSON file and hands it to commands. `loadFile` reads the file
 * alone, while `load` and `pick` also lay panels from environment variables over it, so saving
 * what those two return would write environment keys to disk. A key that cannot be opened does not
 * stop loading: it is noted in `KeyError`, and `requireOpenKeys` stops the process where open keys
 * are needed. `save` takes no lock itself, so a change is protected from other processes only when
 * a `RegistryLock` is held from before the read until after `save`.
 */
#include "core/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/json_writer.h"
#include "core/output.h"
#include "core/sealing.h"
#include "core/text.h"

extern char** environ;

namespace {

std::string envVar(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string configFolder() {
#ifdef __APPLE__
  std::string home = envVar("HOME");
  return home.empty() ? "" : home + "/Library/Application Support";
#else
  std::string xdg = envVar("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over, as the result would otherwise depend on the working
  // directory.
  if (!xdg.empty() && xdg[0] == '/')
    return xdg;
  std::string home = envVar("HOME");
  return home.empty() ? "" : home + "/.config";
#endif
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// A member matched without regard to case; "" when absent or not a text.
std::string memberText(const json& object, const std::string& name) {
  // `name` must be given in lower case, since only the member's own name is lowered: "apikey"
  // finds "apiKey" and "APIKEY" alike.
  for (const auto& [key, value] : object.items())
    if (lower(key) == name && value.is_string())
      return value.get<std::string>();
  return "";
}

void createFolders(const std::string& folder) {
  std::string path;
  std::stringstream parts(folder);
  std::string part;
  if (!folder.empty() && folder[0] == '/')
    path = "/";
  while (std::getline(parts, part, '/')) {
    if (part.empty())
      continue;
    path += part;
    // The result is not looked at, since a folder that exists already is the usual case; a real
    // failure shows when the caller opens its file. For "/a/b" this makes "/a", then "/a/b".
    mkdir(path.c_str(), 0700);
    path += "/";
  }
}

// The file that writes go to: the registry file itself, or the file it
// links to when it is a symbolic link (dotfiles kept in a repository), so
// that the link stays in place.
std::string storedPath() {
  const std::string& path = configPath();
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec))
    return path;
  std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : target.string();
}

}  // namespace

const std::string& configPath() {
  // Worked out on the first call and kept, so later changes to the environment do not move the
  // file.
  static const std::string path = [] {
    std::string folder = configFolder();
    return folder.empty() ? std::string("vantorel/panels.json") : folder + "/vantorel/panels.json";
  }();
  return path;
}

std::string encodeRegistry(const std::vector<Panel>& panels) {
  if (panels.empty())
    return "[]";
  std::string out = "[\n";
  for (size_t i = 0; i < panels.size(); ++i) {
    const Panel& p = panels[i];
    out += "  {\n";
    out += "    \"name\": " + jsonString(p.Name) + ",\n";
    out += "    \"url\": " + jsonString(p.URL) + ",\n";
    out += "    \"apiKey\": " + jsonString(p.APIKey) + "\n";
    out += i + 1 < panels.size() ? "  },\n" : "  }\n";
  }
  return out + "]";
}

Err decodeRegistry(const std::string& text, std::vector<Panel>& panels) {
  json decoded = json::parse(text, nullptr, false);
  if (decoded.is_discarded())
    return Err("not valid JSON");
  if (!decoded.is_array())
    return Err("not a JSON array of panels");
  // Collected apart, so that `panels` stays untouched when a later entry turns out to be bad.
  std::vector<Panel> read;
  for (const auto& entry : decoded) {
    if (!entry.is_object())
      return Err("an entry is not a panel object");
    read.push_back({memberText(entry, "name"), memberText(entry, "url"), memberText(entry, "apikey")});
  }
  panels = std::move(read);
  return Err();
}

std::vector<Panel> loadFile() {
  const std::string& path = configPath();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // No file yet means no panels; any other cause stops the process, so that an unreadable
    // registry is not taken for an empty one and overwritten.
    if (errno == ENOENT)
      return {};
    die("cannot read " + path + ": " + std::strerror(errno));
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad())
    die("cannot read " + path + ": " + std::strerror(errno));

  std::vector<Panel> panels;
  if (Err err = decodeRegistry(buffer.str(), panels))
    die("cannot read " + path + ": " + err.text() + "; fix or remove the file");
  // On failure `APIKey` keeps its sealed text, so the panel can still be listed, and saved again
  // without losing the key.
  for (Panel& p : panels) {
    auto [plain, err] = unseal(p.APIKey);
    if (err)
      p.KeyError = err.text();
    else
      p.APIKey = plain;
  }
  return panels;
}

void requireOpenKeys(const std::vector<Panel>& panels) {
  for (const Panel& p : panels)
    if (!p.KeyError.empty())
      die(p.KeyError);
}

// Returns "" for a usable key. The "enc:" prefix is refused because `unseal` would take such a
// plain key for a sealed one at the next load.
std::string keyProblem(const std::string& key) {
  if (key.rfind("enc:", 0) == 0)
    return "a key must not begin with \"enc:\", the mark of a sealed key";
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7f)
      return "a key must not hold control characters";
  return "";
}

// Waits until no other process holds the lock. The lock sits on a file of its own because `save`
// renames a new file over the registry, and a lock on the old file would not hold for those
// opening the new one.
RegistryLock::RegistryLock() {
  const std::string path = storedPath() + ".lock";
  createFolders(folderOf(path));
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0)
    die("cannot lock " + path + ": " + std::strerror(errno));
  while (flock(fd_, LOCK_EX) != 0) {
    // A signal may interrupt the wait; that is no failure, so the call is made again.
    if (errno != EINTR) {
      int saved = errno;
      close(fd_);
      fd_ = -1;
      die("cannot lock " + path + ": " + std::strerror(saved));
    }
  }
}

RegistryLock::~RegistryLock() {
  if (fd_ >= 0)
    close(fd_);  // releases the lock
}

void save(const std::vector<Panel>& panels) {
  const std::string path = storedPath();
  std::string folder = folderOf(path);
  createFolders(folder);

  std::vector<Panel> stored = panels;
  for (Panel& p : stored)
    p.APIKey = seal(p.APIKey);
  std::string text = encodeRegistry(stored);

  // Write beside the file and rename over it, so a failed write never leaves
  // half a registry. An existing file keeps its mode; a new one is 0600.
  mode_t mode = 0600;
  struct stat st;
  // Keep the mode for the `fchmod` below; until then the temporary file is open to its owner only.
  if (stat(path.c_str(), &st) == 0)
    mode = st.st_mode & 07777;
  // In the same folder, so that the rename stays within one file system; the process id keeps two
  // writers off each other's file.
  std::string temp = path + ".tmp-" + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    die("open " + temp + ": " + std::strerror(errno));
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      int saved = errno;
      close(fd);
      unlink(temp.c_str());
      die("write " + path + ": " + std::strerror(saved));
    }
    written += static_cast<size_t>(n);
  }
  // The content must be on disk before the rename, or a crash could leave the registry's name on
  // an incomplete file.
  if (fchmod(fd, mode) != 0 || fsync(fd) != 0 || close(fd) != 0) {
    int saved = errno;
    unlink(temp.c_str());
    die("write " + path + ": " + std::strerror(saved));
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    unlink(temp.c_str());
    die("write " + path + ": " + std::strerror(saved));
  }
}

std::vector<Panel> load() {
  return withEnvironment(loadFile());
}

std::vector<Panel> withEnvironment(std::vector<Panel> panels) {
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string var(*entry);
    std::string name = var.substr(0, var.find('='));
    // The prefix has 8 characters and the suffix 4, so a longer name has something in between. A
    // middle part "MY_LAB" gives the panel "my-lab", with its address taken from the variable of
    // the same middle part ending in "_URL"; without that address the key is ignored.
    if (name.size() <= 12 || name.compare(0, 8, "DOKPLOY_") != 0 || name.compare(name.size() - 4, 4, "_KEY") != 0)
      continue;
    std::string middle = name.substr(8, name.size() - 12);
    std::string url = envVar(("DOKPLOY_" + middle + "_URL").c_str());
    if (url.empty())
      continue;
    std::string panelName = middle;
    for (char& c : panelName)
      if (c == '_')
        c = '-';
    Panel panel{lower(panelName), url, var.substr(var.find('=') + 1)};
    bool replaced = false;
    // The environment wins over the file: the whole entry is replaced, its `KeyError` included,
    // and keeps its place in the order.
    for (Panel& existing : panels) {
      if (existing.Name == panel.Name) {
        existing = panel;
        replaced = true;
      }
    }
    if (!replaced)
      panels.push_back(panel);
  }
  return panels;
}

// Never returns an empty list. For one panel only its own key must open; for "all" or no name, a
// single sealed key stops the process.
std::vector<Panel> pick(const std::string& name) {
  std::vector<Panel> panels = load();
  if (name.empty() || name == "all") {
    if (panels.empty())
      die("no panels; run: panel add");
    requireOpenKeys(panels);
    return panels;
  }
  for (const Panel& p : panels)
    if (p.Name == name) {
      requireOpenKeys({p});
      return {p};
    }
  die("unknown panel " + quote(name));
}
