// Demo panels on 127.0.0.1 for trying the tool and for benchmarks: each
// serves the catalogue and records of tools/demo_data. Prints one URL a
// line, then runs until it is terminated.
//
// Usage: vantorel-demo-panel [COUNT [DELAY_MS]]
// COUNT panels (1 by default), each answering every request after DELAY_MS
// milliseconds (0 by default).
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "demo_data.h"

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const int delayMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_BLOCK, &set, nullptr);

  std::vector<std::unique_ptr<demo::Panel>> panels;
  for (int i = 0; i < count; ++i) {
    panels.push_back(std::make_unique<demo::Panel>(delayMs));
    std::printf("%s\n", panels.back()->url().c_str());
  }
  std::fflush(stdout);

  int signal = 0;
  sigwait(&set, &signal);
  return 0;
}
