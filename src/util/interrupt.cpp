#include "util/interrupt.h"

#include <signal.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace vantorel {

namespace {

std::atomic<bool> flag{false};

// How often `sleepUnlessInterrupted` looks at the flag: a signal handler
// can wake nothing, so the wait looks.
constexpr auto kLook = std::chrono::milliseconds(50);

void setFlag(int) {
  flag.store(true);
}

// The scopes alive and the handlers the first one replaced.
struct Installed {
  std::mutex mutex;
  int scopes = 0;
  struct sigaction int_ {}, term_ {};
};

Installed& installed() {
  static Installed state;
  return state;
}

}  // namespace

InterruptScope::InterruptScope() {
  Installed& state = installed();
  std::lock_guard<std::mutex> hold(state.mutex);
  if (state.scopes++ > 0)
    return;
  struct sigaction action {};
  action.sa_handler = setFlag;
  action.sa_flags = SA_RESTART;  // reads and writes go on; the steps look at the flag
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &state.int_);
  sigaction(SIGTERM, &action, &state.term_);
}

InterruptScope::~InterruptScope() {
  Installed& state = installed();
  std::lock_guard<std::mutex> hold(state.mutex);
  if (--state.scopes > 0)
    return;
  sigaction(SIGINT, &state.int_, nullptr);
  sigaction(SIGTERM, &state.term_, nullptr);
}

bool interrupted() {
  return flag.load();
}

const std::atomic<bool>& interruptFlag() {
  return flag;
}

bool sleepUnlessInterrupted(std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (interrupted())
      return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end)
      return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kLook));
  }
}

}  // namespace vantorel
