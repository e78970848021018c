// Panels served in parallel print exactly what a serial run prints, a slow
// panel holds up no other, and every stop the selection can cause comes
// before any request.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <regex>

#include "app/fan_out.h"
#include "app/output.h"
#include "support/fake_panel.h"
#include "support/runner.h"
#include "support/silent_listener.h"

namespace {

using nlohmann::json;
using fake::RunResult;

// A mix of panels: answering, refusing, slow, empty, unreachable, and
// answering with something that is not a project list.
struct Fleet {
  // The panels are held by pointer so that they stay in place when the vector grows; add() hands
  // out references to them.
  std::vector<std::unique_ptr<fake::Panel>> panels;
  fake::ClosedPort gone;  // refuses every connection
  fake::Sandbox box;

  Fleet() {
    // The order of this list is the order in which the output must show the panels, whichever
    // answers first.
    std::vector<std::vector<std::string>> registry;
    auto add = [&](const std::string& name) -> fake::Panel& {
      panels.push_back(std::make_unique<fake::Panel>());
      registry.push_back({name, panels.back()->url(), "key-" + name});
      return *panels.back();
    };
    add("good").seedProjects(fake::demoProjects());
    add("refusing").on("project.all", fake::status(500, R"({"message":"database down"})"));
    // The delay makes the panels registered after this one finish sooner when served in parallel,
    // so output printed in order of arrival would differ from the serial run.
    fake::Reply slow = fake::ok(fake::demoProjects());
    slow.delayMs = 200;
    add("slow").on("project.all", slow);
    add("empty").seedProjects(json::array());
    // The request succeeds with status 200 and fails only when its body is parsed, a different
    // path from the refused one above.
    add("odd").on("project.all", fake::status(200, "not json"));
    add("good2").seedProjects(json::array({fake::project("p9", "solo", json::array({fake::environment(
                                                                           "e9", "production",
                                                                           {{"applications",
                                                                             json::array({fake::service(
                                                                                 "application", "a9", "app",
                                                                                 "running")})}})}))}));
    // No server stands behind this entry, so it bypasses add() and goes into the registry by hand,
    // at the end.
    registry.push_back({"gone", gone.url(), "key-gone"});
    box.writePanels(registry);
  }
};


TEST(FanOut, ParallelRunsPrintWhatASerialRunPrints) {
  Fleet fleet;
  // The first command spells out its type because the type of the list can't be deduced from bare
  // braces.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"status"}, {"status", "all", "--json"}, {"projects"}, {"projects", "--json"}}) {
    std::vector<std::string> serial = command, parallel = command, two = command;
    serial.insert(serial.end(), {"--parallel", "1"});
    two.insert(two.end(), {"--parallel", "2"});
    RunResult one = fleet.box.run(serial);
    // Without --parallel the default number of workers applies; the pairs run makes panels share
    // two workers.
    RunResult all = fleet.box.run(parallel);
    RunResult pairs = fleet.box.run(two);
    // The elapsed times differ between any two runs and are taken out before comparing.
    EXPECT_EQ(fake::withoutElapsed(all.out), fake::withoutElapsed(one.out)) << command[0];
    EXPECT_EQ(fake::withoutElapsed(pairs.out), fake::withoutElapsed(one.out)) << command[0];
    EXPECT_EQ(all.err, one.err);
    // Three failing panels out of seven are enough for status 1, while the others are still
    // printed.
    EXPECT_EQ(one.status, 1) << "the refusing, odd and gone panels fail";
    EXPECT_EQ(all.status, one.status);
    EXPECT_EQ(pairs.status, one.status);
  }
  RunResult text = fleet.box.run({"status", "--parallel", "1"});
  EXPECT_NE(text.out.find("== good ("), std::string::npos);
  EXPECT_LT(text.out.find("== good ("), text.out.find("== gone ("));
}

TEST(FanOut, EnvironmentSetsTheWorkersAndOneWorkerKeepsTheSerialOrderOfRequests) {
  // Every panel here is the same server: its log shows the order of requests.
  fake::Panel panel;
  panel.seedProjects(fake::demoProjects());
  fake::Sandbox box;
  // The three names share one address, so the key is what tells in the log which panel a request
  // was made for.
  box.writePanels({{"a", panel.url(), "key-a"}, {"b", panel.url(), "key-b"}, {"c", panel.url(), "key-c"}});
  box.setEnv("VANTOREL_PARALLEL", "1");
  RunResult r = box.run({"status"});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> keys;
  for (const auto& request : panel.requests())
    keys.push_back(request.header("X-Api-Key"));
  // The exact list also shows that each panel is asked once.
  EXPECT_EQ(keys, (std::vector<std::string>{"key-a", "key-b", "key-c"}));
}

// The first panel answers only once the second has been asked: served one
// after another, the first would run into its time limit.
TEST(FanOut, AHangingPanelHoldsUpNoOther) {
  fake::Panel first, second;
  // The handlers hold shared pointers by value, so the lock, the condition and the flag live as
  // long as either handler does.
  auto arrived = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto secondAsked = std::make_shared<bool>(false);
  // The flag is set under the lock and before the notice, so the first panel's handler can't miss
  // it, even if the second panel is asked first.
  second.onCall("project.all", [arrived, secondAsked](const fake::Recorded&) {
    std::lock_guard<std::mutex> lock(arrived->first);
    *secondAsked = true;
    arrived->second.notify_all();
    return fake::ok(json::array());
  });
  first.onCall("project.all", [arrived, secondAsked](const fake::Recorded&) {
    std::unique_lock<std::mutex> lock(arrived->first);
    // The wait outlasts the 10 second limit of the run below, so a client that gets no answer
    // gives up first. It is still bounded, so the handler ends even if the second panel is never
    // asked.
    arrived->second.wait_for(lock, std::chrono::seconds(20), [&] { return *secondAsked; });
    return fake::ok(fake::demoProjects());
  });
  fake::Sandbox box;
  box.writePanels({{"first", first.url(), "k1"}, {"second", second.url(), "k2"}});

  RunResult r = box.run({"projects", "--http-timeout", "10"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("shop"), std::string::npos) << r.out;
  // The second panel answers first here, but the output keeps the order of the registry.
  EXPECT_LT(r.out.find("== first ("), r.out.find("== second ("));

  {
    // The first run left the flag set; unless it is cleared, the first panel would answer at once
    // and the serial run would succeed.
    std::lock_guard<std::mutex> lock(arrived->first);
    *secondAsked = false;
  }
  // With one worker the second panel is asked only after the first has used up its second. That
  // late request then sets the flag and releases the first panel's waiting handler.
  RunResult serial = box.run({"projects", "--parallel", "1", "--http-timeout", "1"});
  EXPECT_EQ(serial.status, 1) << "one after another, the first panel waits in vain";
}

TEST(FanOut, StopsBeforeAnyRequest) {
  fake::Panel a, b;
  a.seedProjects(fake::demoProjects());
  b.seedProjects(fake::demoProjects());
  struct Case {
    std::string what;
    std::string registry;
    std::vector<std::string> args;
    std::string err;
  };
  // This text leaves the array open, and the cases close it with "]"; sealedLast below is already
  // complete.
  const std::string plain = R"([{"name":"a","url":")" + a.url() + R"(","apiKey":"k"},{"name":"b","url":")" +
                            b.url() + R"(","apiKey":"k"})";
  // The sealed key belongs to the last panel, so the case passes only if the keys are checked
  // before the first panel is asked.
  const std::string sealedLast = R"([{"name":"a","url":")" + a.url() + R"(","apiKey":"k"},{"name":"b","url":")" +
                                 b.url() + R"(","apiKey":"enc:AAAA"}])";
  const std::vector<Case> cases = {
      {"a key that cannot be opened", sealedLast, {"status"}, "error: config is encrypted; set VANTOREL_PASSPHRASE\n"},
      {"no such panel", plain + "]", {"status", "nope"}, "error: unknown panel \"nope\"\n"},
      {"bad --parallel", plain + "]", {"status", "--parallel", "0"},
       "error: --parallel must be a whole number from 1 to 4096 (got \"0\")\n"},
      {"bad --http-timeout", plain + "]", {"status", "--http-timeout", "x"},
       "error: --http-timeout must be a whole number of seconds from 1 to 31536000 (got \"x\")\n"},
      {"missing words", plain + "]", {"svc", "start"}, "error: svc start|stop|deploy|redeploy NAME PROJ/SVC\n"},
  };
  // The two servers serve all cases and their logs are not cleared, so a request made in one case
  // also fails those after it.
  for (const Case& c : cases) {
    fake::Sandbox box;
    box.writeRegistry(c.registry);
    RunResult r = box.run(c.args);
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_TRUE(a.requests().empty()) << c.what;
    EXPECT_TRUE(b.requests().empty()) << c.what;
  }
}

TEST(FanOut, ASilentPanelCostsItsOwnTimeLimitOnly) {
  fake::SilentListener silent;
  fake::Panel good;
  good.seedProjects(json::array());
  fake::Sandbox box;
  box.writePanels({{"silent", silent.url(), "k"}, {"good", good.url(), "k"}});
  RunResult r = box.run({"projects", "--http-timeout", "1"});
  EXPECT_EQ(r.status, 1);
  // The text after "timed out after" holds a measured time, so just the part before it is
  // compared.
  const std::string silentPart = "\n== silent (" + silent.url() + ")\n  error: GET \"" + silent.url() +
                                 "/api/project.all\": Operation timed out after ";
  const std::string goodPart = "\n== good (" + good.url() + ")\nPROJECT  STATE  SERVICES  ACTIVE\n";
  EXPECT_EQ(r.out.substr(0, silentPart.size()), silentPart) << r.out;
  // The min keeps the start position from going below zero: with output shorter than goodPart it
  // becomes 0, and the whole output is compared and printed.
  EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), goodPart.size())), goodPart) << r.out;
}

// No command stops inside a panel's action today; should one, the output
// is what a serial run prints up to the stop, and no panel after it is
// served when they go one at a time.
TEST(FanOut, AStopInsideAnActionEndsTheOutputThere) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char folder[] = "/tmp/vantorel-fanout-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // The code under test runs inside this process, not in a sandbox, so the test's own environment
  // has to point away from the user's real configuration.
  setenv("XDG_CONFIG_HOME", folder, 1);
  setenv("HOME", folder, 1);
  for (const char* name : {"T1", "T2", "T3"}) {
    // Each pair of variables defines a panel, named in lower case in the output: T2 becomes t2.
    // The address is never contacted, as the action below sends nothing.
    setenv((std::string("DOKPLOY_") + name + "_URL").c_str(), "http://127.0.0.1:9", 1);
    setenv((std::string("DOKPLOY_") + name + "_KEY").c_str(), "k", 1);
  }
  for (int parallel : {1, 3}) {
    std::vector<std::string> served;
    // With three workers the action can run on several threads at once, and the vector must not be
    // changed by two of them together.
    std::mutex servedLock;
    vantorel::Action action = [&](const vantorel::Panel& panel, vantorel::Report& out) {
      {
        std::lock_guard<std::mutex> lock(servedLock);
        served.push_back(panel.Name);
      }
      out.done("served " + panel.Name);
      // The line for t2 is reported before the stop, so it has to appear in the output although
      // its action never returns.
      if (panel.Name == "t2")
        vantorel::die("stopped in t2");
      return vantorel::Err();
    };
    testing::internal::CaptureStdout();
    std::string stop;
    // Catching the stop here lets the test go on to collect the captured output, which would
    // otherwise stay redirected.
    try {
      vantorel::each("all", action, parallel);
    } catch (const vantorel::Fatal& fatal) {
      stop = fatal.message;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stop, "stopped in t2");
    // t3 must be missing for both worker counts, even if a worker had already served it.
    EXPECT_EQ(out, "\n== t1 (http://127.0.0.1:9)\n  served t1\n\n== t2 (http://127.0.0.1:9)\n  served t2\n")
        << parallel;
    // With three workers, the order of the calls and whether t3 was reached depend on timing, so
    // the list is checked for the serial run alone.
    if (parallel == 1) {
      EXPECT_EQ(served, (std::vector<std::string>{"t1", "t2"}));
    }
  }
}

}  // namespace
