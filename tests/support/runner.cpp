/*
 * Runs programs in a temporary home and gathers their output and exit status. `Sandbox` supplies
 * the folder and the environment, then hands over to `runProgram` or `startProgram`. Both call
 * `spawn`, which forks the program with its three standard streams on pipes, and then `collect`,
 * which reads the output to its end before it reaps the process. `runProgram` does this in the
 * calling thread; `startProgram` does it in another one, whose future `Running` holds.
 */
#include "support/runner.h"

#include <regex>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/files.h"

namespace fake {

namespace fs = std::filesystem;

Sandbox::Sandbox() {
  std::string pattern = (fs::temp_directory_path() / "vantorel-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and `pattern` then holds the
  // name of the new folder.
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  // Short limits keep tests of unanswered requests quick.
  env_["VANTOREL_HTTP_TIMEOUT"] = "5";
}

Sandbox::~Sandbox() {
  // With an error code, remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string Sandbox::registryPath() const {
  return dir_ + "/config/vantorel/panels.json";
}

void Sandbox::writeRegistry(const std::string& text) const {
  fs::create_directories(dir_ + "/config/vantorel");
  std::ofstream(registryPath(), std::ios::binary) << text;
}

// Each entry needs three members, as `at` throws on a shorter one. The values go into the JSON
// without escaping, so they must hold no quotes or backslashes. No panels give "[]".
void Sandbox::writePanels(const std::vector<std::vector<std::string>>& panels) const {
  std::string text = "[";
  for (size_t i = 0; i < panels.size(); ++i) {
    text += i ? "," : "";
    text += R"({"name":")" + panels[i].at(0) + R"(","url":")" + panels[i].at(1) + R"(","apiKey":")" +
            panels[i].at(2) + "\"}";
  }
  writeRegistry(text + "]");
}

std::string Sandbox::readRegistry() const {
  return readFile(registryPath());
}

std::string Sandbox::writeFile(const std::string& name, const std::string& text) const {
  std::string path = dir_ + "/" + name;
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream is closed at the end of this statement, so the file is written out before
  // a program is started on it.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string withoutElapsed(const std::string& text) {
  return std::regex_replace(text, std::regex("after [0-9]+ ms"), "after N ms");
}

RunResult Sandbox::run(const std::vector<std::string>& args, const std::string& input) const {
  return runWith(VANTOREL_BIN, args, input);
}

RunResult Sandbox::runWith(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input) const {
  return runProgram(program, args, environment(), dir_, input);
}

Running Sandbox::start(const std::vector<std::string>& args) const {
  return startProgram(VANTOREL_BIN, args, environment(), dir_);
}

// The fixed variables are set after `env_` is copied, so they win over a HOME, XDG_CONFIG_HOME or
// PATH given to `setEnv`. Of the test's own environment only PATH is passed on.
std::map<std::string, std::string> Sandbox::environment() const {
  std::map<std::string, std::string> env = env_;
  env["HOME"] = dir_;
  env["XDG_CONFIG_HOME"] = dir_ + "/config";
  const char* path = std::getenv("PATH");
  env["PATH"] = path ? path : "/usr/bin:/bin";
  return env;
}

Running::~Running() {
  // The future is no longer valid after `wait` or after a move, so only the object that still owns
  // the run kills it. Waiting then lets `collect` finish reading and reap the process.
  if (result_.valid()) {
    signal(SIGKILL);
    result_.wait();
  }
}

void Running::signal(int signal) const {
  kill(pid_, signal);
}

RunResult Running::wait() {
  if (result_.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
    signal(SIGKILL);
  // `get` uses up the future, so `wait` may be called only once per run.
  return result_.get();
}

namespace {

// A started program: its process and the reading ends of its output.
struct Spawned {
  pid_t pid;
  int outFd, errFd;
};

// What the program at `pid` writes on `outFd` and `errFd`, read to their
// end, and its exit status (128 + the signal that ended it).
RunResult collect(pid_t pid, int outFd, int errFd) {
  RunResult result;
  // Both outputs are polled together: reading one to its end first could hang, with the program
  // blocked on the other's full pipe.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0)
      break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      // Zero is the end of the output and a negative count an error; either way this stream is
      // finished.
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips entries with a negative descriptor, so the other stream can go on alone.
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buf, static_cast<size_t>(n));
      }
    }
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // An exit code of 3 stays 3, while an end by SIGTERM (15) gives 143.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

// Start `program` with `input` written to its standard input, which is then
// closed.
Spawned spawn(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const std::string& cwd, const std::string& input) {
  int outPipe[2], errPipe[2], inPipe[2];
  if (pipe(outPipe) || pipe(errPipe) || pipe(inPipe))
    throw std::runtime_error("pipe failed");

  // All that allocates memory is prepared before the fork. Another thread, such as one in
  // `collect`, may hold the allocator's lock at that moment, and it would stay locked in the
  // child.
  std::vector<std::string> envText;
  for (const auto& [name, value] : env)
    envText.push_back(name + "=" + value);
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // `envp` points into the strings of `envText`, so it is filled only once that vector has stopped
  // growing.
  std::vector<char*> envp;
  for (auto& e : envText)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  // A program that ends before it reads its input (a refusal of its command
  // line) closes the pipe first: the write below then fails instead of
  // ending the test with SIGPIPE. The program itself gets the default back.
  static const bool pipesIgnored = (signal(SIGPIPE, SIG_IGN), true);
  (void)pipesIgnored;
  pid_t pid = fork();
  if (pid == 0) {
    // An ignored signal stays ignored across execve, so it has to be reset here.
    signal(SIGPIPE, SIG_DFL);
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The child's own copy of the input's writing end must go too, or its standard input would
    // never reach its end.
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]})
      close(fd);
    // _exit ends the child without running the test's exit handlers or flushing its copied
    // buffers. The caller sees status 126 for a working folder that can't be entered and 127 for a
    // program that can't be started.
    if (chdir(cwd.c_str()) != 0)
      _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held these writing ends open, `collect` would never see the end of the
  // output.
  close(outPipe[1]);
  close(errPipe[1]);
  close(inPipe[0]);
  if (!input.empty()) {
    ssize_t ignored = write(inPipe[1], input.data(), input.size());
    (void)ignored;
  }
  // Closed with empty input as well, so that a program reading its standard input gets the end at
  // once.
  close(inPipe[1]);
  return {pid, outPipe[0], errPipe[0]};
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& cwd,
                     const std::string& input) {
  const Spawned started = spawn(program, args, env, cwd, input);
  return collect(started.pid, started.outFd, started.errFd);
}

Running startProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& cwd,
                     const std::string& input) {
  const Spawned started = spawn(program, args, env, cwd, input);
  // An explicit async launch starts the reading right away, so the program does not stall on a
  // full pipe while the test does other things. `collect` closes both descriptors.
  return Running(started.pid, std::async(std::launch::async, collect, started.pid, started.outFd, started.errFd));
}

}  // namespace fake
