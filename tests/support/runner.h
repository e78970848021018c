#pragma once

#include <sys/types.h>

#include <future>
#include <map>
#include <string>
#include <vector>

// The built program, for a test that starts it another way than `run`.
#define VANTOREL_BIN (::fake::programPath())

namespace fake {

// The built program and the source tree, as this build knows them. Only
// build_paths.cpp is compiled with their places, so that every other file
// compiles the same wherever the tree and the build folder are (and a cache
// of compiles serves every checkout).
const char* programPath();
const std::string& sourceDir();

// What one run of the built program gave.
struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

// A run of a program that goes on while the test acts on it (sends it a
// signal, say).
class Running {
 public:
  Running(pid_t pid, std::future<RunResult> result) : pid_(pid), result_(std::move(result)) {}
  // Kills a run that was not waited for.
  ~Running();
  Running(Running&&) = default;
  Running& operator=(Running&&) = delete;

  // Send `signal` to the program.
  void signal(int signal) const;
  // Wait for the program to end and hand over what it gave. A run still
  // going after a minute, which only a hang reaches, is killed (SIGKILL:
  // status 137).
  RunResult wait();

 private:
  pid_t pid_;
  std::future<RunResult> result_;
};

// A private home for runs of the built program: a temporary folder that is
// HOME, working folder and configuration folder, and a clean environment.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // The temporary folder (also the working folder of runs).
  const std::string& dir() const { return dir_; }
  // The registry file the program reads: dir()/config/vantorel/panels.json.
  std::string registryPath() const;

  // Write `text` as the registry file (creating its folder).
  void writeRegistry(const std::string& text) const;
  // Write a registry of plain-key panels: {name, url, key} triples.
  void writePanels(const std::vector<std::vector<std::string>>& panels) const;
  // The registry file's content, "" when it does not exist.
  std::string readRegistry() const;

  // Write `text` to dir()/`name` and return the full path.
  std::string writeFile(const std::string& name, const std::string& text) const;

  // Environment variables added to every run (beside PATH, HOME and
  // XDG_CONFIG_HOME).
  void setEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  void unsetEnv(const std::string& name) { env_.erase(name); }

  // Run the program with `args` (and `input` on standard input) and wait.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") const;
  // Start the program with `args`, nothing on standard input, and go on.
  Running start(const std::vector<std::string>& args) const;
  // Run another `program` in the same home and environment (a shell that
  // runs the built program, say).
  RunResult runWith(const std::string& program, const std::vector<std::string>& args,
                    const std::string& input = "") const;

 private:
  // The environment of every run.
  std::map<std::string, std::string> environment() const;

  std::string dir_;
  std::map<std::string, std::string> env_;
};

// `text` with the elapsed times that libcurl puts in its connection errors
// ("after 12 ms") written as "after N ms": a refused connection takes a
// millisecond or more on a busy machine.
std::string withoutElapsed(const std::string& text);

// Run `program` with `args`, `env` (the whole environment) in `cwd`.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& cwd,
                     const std::string& input = "");
// Start `program` as `runProgram` runs it and go on.
Running startProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& cwd,
                     const std::string& input = "");

}  // namespace fake
