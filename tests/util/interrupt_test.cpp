// The interrupt scope's handlers: installed while a scope lives, the ones
// before put back when the last scope goes. No signal is raised: the flag
// would stay set for every later test of the process.
#include <gtest/gtest.h>

#include <signal.h>

#include <optional>

#include "util/interrupt.h"

namespace {

using vantorel::InterruptScope;

void (*handlerOf(int signal))(int) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

TEST(InterruptScope, HandlersLiveAsLongAsTheLastScope) {
  struct Case {
    const char* name;
    int signal;
  };
  for (const Case& c : {Case{"SIGINT", SIGINT}, Case{"SIGTERM", SIGTERM}}) {
    const auto before = handlerOf(c.signal);
    std::optional<InterruptScope> first(std::in_place), second(std::in_place);
    const auto installed = handlerOf(c.signal);
    EXPECT_NE(installed, before) << c.name;
    first.reset();
    EXPECT_EQ(handlerOf(c.signal), installed) << c.name << ": another scope still lives";
    second.reset();
    EXPECT_EQ(handlerOf(c.signal), before) << c.name;
  }
  EXPECT_FALSE(vantorel::interrupted());
  EXPECT_TRUE(vantorel::sleepUnlessInterrupted(std::chrono::milliseconds(0)));
}

}  // namespace
