// A demo panel on 127.0.0.1 for trying the tool and for benchmarks: serves
// a small catalogue and prints its URL on the first line of standard output,
// then runs until it is terminated.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "support/fake_panel.h"

int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_BLOCK, &set, nullptr);

  fake::Panel panel;
  panel.seedProjects(fake::demoProjects());
  panel.on("settings.getDokployVersion", fake::ok("v0.30.0"));
  std::printf("%s\n", panel.url().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&set, &signal);
  return 0;
}
