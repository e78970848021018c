/*
 * Keeps the list of panels in a JSON file and lays panels from environment variables over it.
 * Reading goes through decodeRegistry and loadFileSealed to loadFile, which opens the keys, and
 * load then adds the environment; save goes the other way, sealing a copy and replacing the file.
 * A change must hold a RegistryLock from before loadFile until after save, which takes no lock
 * itself. It must start from loadFile, not load, or the environment panels would be written into
 * the file.
 */
#include "panel/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "http/url.h"
#include "panel/sealing.h"
#include "util/env.h"
#include "util/files.h"
#include "util/json_writer.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

std::string configFolder() {
#ifdef __APPLE__
  std::string home = envText("HOME");
  return home.empty() ? "" : home + "/Library/Application Support";
#else
  std::string xdg = envText("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg[0] == '/')
    return xdg;
  std::string home = envText("HOME");
  return home.empty() ? "" : home + "/.config";
#endif
}

// A member matched without regard to case; "" when absent or not a text.
std::string memberText(const json& object, const std::string& name) {
  // Only the key is lowered, so `name` must come in lower case: "apikey" finds "apiKey". Of keys
  // that differ only in case, the first that holds a text wins, in the json object's sorted order.
  for (const auto& [key, value] : object.items())
    if (lower(key) == name && value.is_string())
      return value.get<std::string>();
  return "";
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

// `path` without a last "/api" or "/api/" (in any case); "" when it has none.
std::string withoutAPI(const std::string& path) {
  // "/api" gives "/" and "/x/API/" gives "/x/": a match is never empty, which leaves "" free to
  // mean no match.
  std::string folder = path;
  if (!folder.empty() && folder.back() == '/')
    folder.pop_back();
  if (folder.size() < 4 || lower(folder.substr(folder.size() - 4)) != "/api")
    return "";
  return folder.substr(0, folder.size() - 4) + "/";
}

}  // namespace

const std::string& configPath() {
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
  std::vector<Panel> read;
  for (const auto& entry : decoded) {
    if (!entry.is_object())
      return Err("an entry is not a panel object");
    read.push_back({memberText(entry, "name"), memberText(entry, "url"), memberText(entry, "apikey")});
  }
  panels = std::move(read);
  return Err();
}

Result<std::vector<Panel>> loadFileSealed() {
  const std::string& path = configPath();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT)
      return {};
    return {{}, Err("cannot read " + path + ": " + std::strerror(errno))};
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad())
    return {{}, Err("cannot read " + path + ": " + std::strerror(errno))};

  std::vector<Panel> panels;
  if (Err err = decodeRegistry(buffer.str(), panels))
    return {{}, Err("cannot read " + path + ": " + err.text() + "; fix or remove the file")};
  return {panels, Err()};
}

Result<std::vector<Panel>> loadFile() {
  auto [panels, unreadable] = loadFileSealed();
  if (unreadable)
    return {{}, unreadable};
  // A key that does not open does not fail the load: its panel keeps the stored text and gets a
  // KeyError, and the other panels stay usable. Callers that need every key open ask keysOpen.
  for (Panel& p : panels) {
    auto [plain, err] = unseal(p.APIKey);
    if (err)
      p.KeyError = err.text();
    else
      p.APIKey = plain;
  }
  return {panels, Err()};
}

Err keysOpen(const std::vector<Panel>& panels) {
  for (const Panel& p : panels)
    if (!p.KeyError.empty())
      return Err(p.KeyError);
  return Err();
}

std::string keyProblem(const std::string& key) {
  // seal would store such a key as it is, and unseal would later try to open it.
  if (isSealed(key))
    return std::string("a key must not begin with \"") + kSealedPrefix + "\", the mark of a sealed key";
  // The bytes are read as unsigned: where char is signed, the bytes of non-ASCII UTF-8 text would
  // be negative and count as below 0x20.
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7f)
      return "a key must not hold control characters";
  return "";
}

Err RegistryLock::take() {
  // The lock is on a file of its own because save replaces the registry by a rename: a lock on the
  // registry itself would stay with the old file while another process locks the new one.
  const std::string path = storedPath() + ".lock";
  makeFolders(folderOf(path), 0700);
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile, which would otherwise hold
  // the lock on after this process closes it.
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0)
    return Err("cannot lock " + path + ": " + std::strerror(errno));
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int saved = errno;
      close(fd_);
      fd_ = -1;
      return Err("cannot lock " + path + ": " + std::strerror(saved));
    }
  }
  return Err();
}

RegistryLock::~RegistryLock() {
  if (fd_ >= 0)
    close(fd_);  // releases the lock
}

Err save(const std::vector<Panel>& panels) {
  const std::string path = storedPath();
  makeFolders(folderOf(path), 0700);
  std::vector<Panel> stored = panels;
  // Sealing works on the copy, so the caller's keys stay plain. seal returns an already sealed
  // text unchanged, which is how a key that could not be opened survives a save. A failure returns
  // before the file is touched.
  for (Panel& p : stored) {
    auto [sealedKey, err] = seal(p.APIKey);
    if (err)
      return err;
    p.APIKey = sealedKey;
  }
  return replaceFile(path, encodeRegistry(stored), 0600);
}

Result<std::vector<Panel>> load() {
  auto [panels, err] = loadFile();
  if (err)
    return {{}, err};
  return {withEnvironment(std::move(panels)), Err()};
}
std::vector<Panel> withEnvironment(std::vector<Panel> panels) {
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string var(*entry);
    std::string name = var.substr(0, var.find('='));
    // The prefix takes 8 characters and the suffix 4, so more than 12 leaves a name between them.
    // DOKPLOY_MY_LAB_KEY has 18: the middle is the 6 characters "MY_LAB", the address comes from
    // DOKPLOY_MY_LAB_URL and the panel is named "my-lab".
    if (name.size() <= 12 || name.compare(0, 8, "DOKPLOY_") != 0 || name.compare(name.size() - 4, 4, "_KEY") != 0)
      continue;
    std::string middle = name.substr(8, name.size() - 12);
    std::string url = envText(("DOKPLOY_" + middle + "_URL").c_str());
    if (url.empty())
      continue;
    std::string panelName = middle;
    for (char& c : panelName)
      if (c == '_')
        c = '-';
    Panel panel{lower(panelName), url, var.substr(var.find('=') + 1)};
    bool replaced = false;
    // The whole record is replaced, KeyError included, so a file key that did not open no longer
    // matters. Names must match exactly: a file panel "Lab" stays beside an environment panel
    // "lab".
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

std::string addressProblem(const std::string& url) {
  const std::string got = " (got " + quote(maskUserinfo(url)) + ")";
  URLFault fault = URLFault::None;
  auto [parsed, err] = parseURL(url, &fault);
  if (fault == URLFault::BlankOrControl)
    return "the panel address holds a blank or control character" + got;
  if (fault == URLFault::BadPort)
    return "the panel address's port must be a number in 1-65535" + got;
  if (err || (parsed.scheme != "http" && parsed.scheme != "https"))
    return "the panel address must be http:// or https:// with a host" + got;
  if (!parsed.userinfo.empty())
    return "the panel address must not carry a user or password" + got;
  // Comes after the user part is refused, so the suggested address has no password to repeat. For
  // "/x/api" the folder is "/x/" and the suggested path "/x"; for "/api" it is empty.
  if (std::string folder = withoutAPI(parsed.path); !folder.empty()) {
    parsed.path = folder == "/" ? "" : folder.substr(0, folder.size() - 1);
    return "the panel address ends in /api; give it without: " + parsed.text();
  }
  return "";
}

}  // namespace vantorel
