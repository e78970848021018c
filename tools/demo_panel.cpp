// Demo panels on 127.0.0.1 for trying the tool and for benchmarks: each
// serves a small catalogue. Prints one URL a line, then runs until it is
// terminated.
//
// Usage: vantorel-demo-panel [COUNT [DELAY_MS]]
// COUNT panels (1 by default), each answering every request after DELAY_MS
// milliseconds (0 by default).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "support/fake_panel.h"

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const int delayMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_BLOCK, &set, nullptr);

  std::vector<std::unique_ptr<fake::Panel>> panels;
  for (int i = 0; i < count; ++i) {
    auto panel = std::make_unique<fake::Panel>();
    fake::Reply projects = fake::ok(fake::demoProjects());
    projects.delayMs = delayMs;
    panel->on("project.all", projects);
    fake::Reply version = fake::ok("v0.30.0");
    version.delayMs = delayMs;
    panel->on("settings.getDokployVersion", version);
    std::printf("%s\n", panel->url().c_str());
    panels.push_back(std::move(panel));
  }
  std::fflush(stdout);

  int signal = 0;
  sigwait(&set, &signal);
  return 0;
}
