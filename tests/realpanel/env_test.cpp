// env show|set|unset|--file on every kind of service, read back from the
// panel's records.
#include <gtest/gtest.h>

#include <cstdio>

#include "realpanel/kit.h"
#include "realpanel/world.h"

namespace realpanel {
namespace {

using fake::RunResult;

// Each kind stores its variables through its own procedure; the application
// also goes through the whole edit cycle.
TEST(Env, EditsReachTheServiceRecordOfEveryKind) {
  // Runs the steps in order and reads the service's record back after each one, so a wrong edit
  // shows at the step that made it.
  Tool tool;
  const World& w = world();
  // An application's save carries its build arguments and secrets along.
  tool.raw("POST", "application.saveEnvironment",
           {{"applicationId", w.api.id},
            {"env", ""},
            {"buildArgs", "BA=1"},
            {"buildSecrets", "BS=1"},
            {"createEnvFile", false}});
  // The file ends in a blank line, which must not reach the stored variables: the step below
  // expects the text to end after "two words".
  const std::string file = tool.box().writeFile("vars.env", "X=1\nY=two words\n\n");

  struct Step {
    const Service* service;
    std::vector<std::string> words;
    std::string env;  // the record's env afterwards
  };
  // The api steps build on each other, starting from the empty env saved above: set gives A, B and
  // C, unset takes out B, and --file replaces the rest, so A and C are gone. In B=x=y only the
  // first equals sign separates name from value.
  const std::vector<Step> steps = {
      {&w.api, {"set", "A=1", "B=2", "C=3"}, "A=1\nB=2\nC=3"},
      {&w.api, {"unset", "B"}, "A=1\nC=3"},
      {&w.api, {"--file", file}, "X=1\nY=two words"},
      {&w.web, {"set", "A=1", "B=x=y"}, "A=1\nB=x=y"},
      {&w.db, {"set", "POSTGRES_INITDB_ARGS=--data-checksums"}, "POSTGRES_INITDB_ARGS=--data-checksums"},
  };
  for (const Step& step : steps) {
    std::vector<std::string> args = {"env", "rp", step.service->ref()};
    args.insert(args.end(), step.words.begin(), step.words.end());
    RunResult r = tool.run(args);
    EXPECT_EQ(r.out, heading() + "  env saved for " + step.service->ref() + " (redeploy to apply)\n") << shown(r);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(textAt(step.service->record(tool), {"env"}), step.env) << step.service->kind << " " << step.words[0];
  }
  RunResult show = tool.run({"env", "rp", w.api.ref()});
  EXPECT_EQ(show.out, heading() + "LINE\nX=1\nLINE\nY=two words\n") << shown(show);

  // Read after three edits of the variables, each of which had to carry the build arguments along
  // unchanged.
  json api = w.api.record(tool);
  EXPECT_EQ(textAt(api, {"buildArgs"}), "BA=1");
  // A panel whose record lacks this member gets a printed note, not a failure.
  if (api.contains("buildSecrets")) {
    EXPECT_EQ(textAt(api, {"buildSecrets"}), "BS=1");
    EXPECT_EQ(api["createEnvFile"], false);
  } else {
    std::printf("[     NOTE ] panel %s keeps no buildSecrets or createEnvFile on applications: not checked\n",
                w.version.c_str());
  }
}

TEST(Env, EnvOptionPicksTheStagingService) {
  // Comes first because the staging api exists only on a panel with environments.
  REALPANEL_NEEDS_ENVIRONMENTS();
  Tool tool;
  const World& w = world();
  RunResult r = tool.run({"env", "rp", w.stagingApi.ref(), "--env", "staging", "set", "STAGE=1"});
  EXPECT_EQ(r.status, 0) << shown(r);
  EXPECT_EQ(textAt(w.stagingApi.record(tool), {"env"}), "STAGE=1");
  // Checks the other side too: the write must not have landed on production's api.
  EXPECT_FALSE(has(textAt(w.api.record(tool), {"env"}), "STAGE")) << "production keeps its own variables";
}

}  // namespace
}  // namespace realpanel
