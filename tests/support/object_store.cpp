/*
 * Runs a local S3 store for tests as two child processes: a server that keeps objects as files in
 * a temporary folder, and a Python proxy in front of it that is given the access keys. The
 * constructor starts the server first, because the proxy needs its port, and the destructor stops
 * both and removes the folder. Clients under test use endpoint; the helpers here go to the
 * server's own port or straight to its files, so they bypass the proxy. The log and the fault
 * rules are files in the same folder.
 */
#include "support/object_store.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/runner.h"

namespace fake {

namespace {

// Initialised in the order written, so this must stay above the two paths built from it.
const std::string kSourceDir = fake::sourceDir();
const std::string kServerScript = kSourceDir + "/tests/node_modules/s3rver/bin/s3rver.js";
const std::string kProxyScript = kSourceDir + "/tests/support/sigv4_proxy.py";

// The full path of `program` found through PATH, "" when absent.
std::string findProgram(const std::string& program) {
  if (program.find('/') != std::string::npos)
    return access(program.c_str(), X_OK) == 0 ? program : "";
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
      return dir + "/" + program;
  return "";
}

// A python3 that can import botocore: Debian's first, then PATH's.
std::string pythonWithBotocore() {
  // Runs once per process, as each probe starts a Python; the result is kept even when it is
  // empty.
  static const std::string found = [] {
    for (const std::string& candidate : std::vector<std::string>{"/usr/bin/python3", "python3"}) {
      std::string program = findProgram(candidate);
      if (program.empty())
        continue;
      std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}};
      if (runProgram(program, {"-c", "import botocore.auth"}, env, "/").status == 0)
        return program;
    }
    return std::string();
  }();
  return found;
}

// Start `argv` with its standard output on a pipe; read lines until one
// begins with `marker` and return the number that ends it (the port).
int startAndReadPort(const std::vector<std::string>& argv, const std::string& marker, pid_t& pid) {
  int out[2];
  if (pipe(out) != 0)
    throw std::runtime_error("pipe failed");
  pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv must start with a full path. When it fails, _exit ends
    // the child without running the parent's exit handlers or flushing its copied buffers.
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent must give up its write end: otherwise read would wait for ever on a child that died
  // without printing a port, instead of ending the loop with port 0.
  close(out[1]);
  std::string text;
  char c;
  int port = 0;
  while (read(out[0], &c, 1) == 1) {
    if (c != '\n') {
      text += c;
      continue;
    }
    size_t at = text.find(marker);
    if (at != std::string::npos) {
      port = std::atoi(text.substr(text.find_last_of(": ") + 1).c_str());
      break;
    }
    text.clear();
  }
  close(out[0]);
  if (port <= 0)
    throw std::runtime_error("could not start " + argv[0]);
  return port;
}

// `key` percent-encoded for a request path, "/" kept.
std::string pathOf(const std::string& key) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes above 127 suit isalnum and the shift: a space (0x20) becomes "%20",
  // and a two-byte UTF-8 letter becomes two escapes.
  for (unsigned char c : key) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

void stop(pid_t pid) {
  // kill with 0 or -1 would signal many processes, not one child.
  if (pid <= 0)
    return;
  kill(pid, SIGTERM);
  // Waits until the child is gone, so it no longer writes to the folder when the destructor
  // removes it, and no zombie stays behind.
  waitpid(pid, nullptr, 0);
}

httplib::Client direct(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  client.set_write_timeout(60, 0);
  return client;
}

}  // namespace

std::string ObjectStore::missingTools() {
  if (findProgram("node").empty())
    return "node is not installed (setup.sh installs it)";
  if (access(kServerScript.c_str(), R_OK) != 0)
    return "s3rver is not installed: run npm install in tests/ (setup.sh does)";
  if (pythonWithBotocore().empty())
    return "no python3 with botocore (Debian package python3-botocore, installed by setup.sh)";
  return "";
}

ObjectStore::ObjectStore(const std::vector<std::pair<std::string, std::string>>& keys, const std::string& region) {
  // mkdtemp writes the chosen name over the X's, so it needs a writable array.
  char pattern[] = "/tmp/vantorel-s3-XXXXXX";
  dir_ = mkdtemp(pattern);
  std::filesystem::create_directories(dir_ + "/data");
  // Port 0 lets the system pick a free one, so stores can run side by side; the real port is read
  // from the output.
  serverPort_ = startAndReadPort({findProgram("node"), "--openssl-legacy-provider", kServerScript, "-d", dir_ + "/data",
                                  "-a", "127.0.0.1", "-p", "0", "--silent"},
                                 "listening", server_);
  std::vector<std::string> argv = {pythonWithBotocore(), kProxyScript, std::to_string(serverPort_), dir_ + "/log",
                                   "--data", dir_ + "/data", "--faults", dir_ + "/faults"};
  for (const auto& [access, secret] : keys)
    argv.push_back(access + ":" + secret);
  if (!region.empty()) {
    argv.push_back("--region");
    argv.push_back(region);
  }
  proxyPort_ = startAndReadPort(argv, "listening", proxy_);
}

ObjectStore::~ObjectStore() {
  stop(proxy_);
  stop(server_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string ObjectStore::endpoint() const {
  return "127.0.0.1:" + std::to_string(proxyPort_);
}

std::string ObjectStore::directEndpoint() const {
  return "127.0.0.1:" + std::to_string(serverPort_);
}

void ObjectStore::createBucket(const std::string& bucket) const {
  auto result = direct(serverPort_).Put("/" + bucket, "", "text/plain");
  if (!result || result->status != 200)
    throw std::runtime_error("cannot create bucket " + bucket);
}

void ObjectStore::put(const std::string& bucket, const std::string& key, const std::string& content) const {
  auto result = direct(serverPort_).Put("/" + bucket + "/" + pathOf(key), content,
                                        "application/octet-stream");
  if (!result || result->status != 200)
    throw std::runtime_error("cannot store " + bucket + "/" + key);
  // The server answers before its file is fully written.
  for (int i = 0; i < 200; ++i) {
    struct stat info;
    if (stat(objectPath(bucket, key).c_str(), &info) == 0 && info.st_size == static_cast<off_t>(content.size()))
      return;
    // With 200 rounds of 10 ms this waits about 2 seconds before giving up; the file counts as
    // complete when it has the size of the content.
    usleep(10000);
  }
  throw std::runtime_error("the server did not finish writing " + bucket + "/" + key);
}

void ObjectStore::seed(const std::string& bucket, const std::string& key, const std::string& content,
                       long long unixSeconds) const {
  const std::string path = objectPath(bucket, key);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The unnamed stream is closed at the end of this statement, so the content is written before
  // setModified runs; a later write would move the file time to now.
  std::ofstream(path, std::ios::binary) << content;
  // The server keeps the ETag of an object it has read beside it; a new
  // content needs a new one.
  std::error_code ignored;
  std::filesystem::remove(path + ".md5", ignored);
  setModified(bucket, key, unixSeconds);
}

std::string ObjectStore::objectPath(const std::string& bucket, const std::string& key) const {
  // The server keeps each object in a file named after its key.
  return dir_ + "/data/" + bucket + "/" + key + "._S3rver_object";
}

void ObjectStore::setModified(const std::string& bucket, const std::string& key, long long unixSeconds) const {
  // The server reports an object's file time as its last-modified time.
  const std::string path = objectPath(bucket, key);
  struct timeval times[2] = {{static_cast<time_t>(unixSeconds), 0}, {static_cast<time_t>(unixSeconds), 0}};
  if (utimes(path.c_str(), times) != 0)
    throw std::runtime_error("cannot set the time of " + path);
}

std::string ObjectStore::read(const std::string& bucket, const std::string& key, bool* found) const {
  auto result = direct(serverPort_).Get("/" + bucket + "/" + pathOf(key));
  bool ok = result && result->status == 200;
  // A missing object and an empty one both return "", so found is what tells them apart.
  if (found)
    *found = ok;
  return ok ? result->body : "";
}

std::vector<std::string> ObjectStore::keys(const std::string& bucket) const {
  std::vector<std::string> out;
  const std::string root = dir_ + "/data/" + bucket + "/";
  const std::string suffix = "._S3rver_object";
  std::error_code ignored;
  // With the error code, a bucket folder that does not exist gives the end iterator, and so an
  // empty list.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    std::string path = it->path().string();
    // The suffix picks the content files among folders and side files: "a/b._S3rver_object" below
    // root becomes key "a/b".
    if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(path.substr(root.size(), path.size() - root.size() - suffix.size()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> ObjectStore::log() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_ + "/log");
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

void ObjectStore::clearLog() const {
  std::ofstream(dir_ + "/log", std::ios::trunc);
}

void ObjectStore::fault(const std::string& method, const std::string& match, const std::string& action, int times,
                        const std::string& range) const {
  // The counter goes on after clearFaults, so an id is not used twice in the life of a store.
  nlohmann::json rule = {{"id", ++faults_}, {"method", method}, {"match", match},
                         {"range", range},  {"action", action}, {"times", times}};
  std::string rules;
  {
    std::ifstream in(dir_ + "/faults");
    std::stringstream text;
    text << in.rdbuf();
    rules = text.str();
  }
  // One JSON object per line, new rules after the earlier ones; on the first call there is no file
  // and rules starts empty.
  rules += rule.dump() + "\n";
  // The proxy reads the file for every request: it must never see half.
  const std::string next = dir_ + "/faults.next";
  // The stream closes before the rename, which then swaps the whole file in one step, since both
  // names lie in one folder.
  std::ofstream(next, std::ios::trunc) << rules;
  std::filesystem::rename(next, dir_ + "/faults");
}

void ObjectStore::clearFaults() const {
  const std::string next = dir_ + "/faults.next";
  std::ofstream(next, std::ios::trunc);
  std::filesystem::rename(next, dir_ + "/faults");
}

std::vector<std::string> ObjectStore::pendingUploads(const std::string& bucket) const {
  // The server keeps each unfinished upload in a folder named after its id,
  // with its key in a file "key"; completing or aborting one removes it.
  std::vector<std::string> out;
  const std::string root = dir_ + "/data/" + bucket + "/._S3rver_uploads";
  std::error_code ignored;
  for (const auto& upload : std::filesystem::directory_iterator(root, ignored)) {
    std::ifstream in(upload.path() / "key", std::ios::binary);
    if (!in)
      continue;  // parts the server took for an upload never started
    std::stringstream key;
    key << in.rdbuf();
    // Two unfinished uploads of one key are listed twice.
    out.push_back(key.str());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace fake
