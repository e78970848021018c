// deploy --no-deploy: the first run makes project, compose service and
// domain on the panel; a second run updates the same service.
#include <gtest/gtest.h>

#include "realpanel/kit.h"
#include "realpanel/world.h"

namespace realpanel {
namespace {

using fake::RunResult;

// The projects of the panel named `name`.
json projectsNamed(const Tool& tool, const std::string& name) {
  // Collects every match instead of stopping at the first, so the size of the result also reveals
  // a second project of the same name. With no match it is an empty array, not null.
  json out = json::array();
  for (const json& p : tool.raw("GET", "project.all"))
    if (textAt(p, {"name"}) == name)
      out.push_back(p);
  return out;
}

// What holds the project's services: its environments, or on a panel without
// them the project itself.
json holders(const json& project) {
  // The project is wrapped in an array of one, so callers can loop over or index both forms alike.
  return world().environments ? valueAt(project, {"environments"}) : json::array({project});
}

// Runs deploy twice with the same project, name and domain, and checks that the panel still holds
// one of each while the compose file and the variables have changed.
TEST(Deploy, SecondRunUpdatesTheSameComposeService) {
  Tool tool;
  const std::string project = runTag() + "-stack", host = "stack-" + runTag() + ".test";
  const std::string first = "services:\n  web:\n    image: nginx:1.27\n";
  // Besides the new image tag, the YAML comment with its special characters shows whether the file
  // is stored as written: parsing and printing it again would lose the comment.
  const std::string second = "services:\n  web:\n    image: nginx:1.28 # <second & last>\n";
  // Both runs share these words; only --file and --set differ, so anything made twice is the
  // tool's doing.
  const std::vector<std::string> common = {"deploy",   "rp", "--name",    "stack", "--project", project, "--no-deploy",
                                           "--domain", host, "--service", "web",   "--port",    "8080",  "--no-https"};

  std::vector<std::string> args = common;
  args.insert(args.end(), {"--file", tool.box().writeFile("first.yml", first), "--set", "A=1"});
  RunResult r1 = tool.run(args);
  // Registered before the status is asserted, so a run that fails halfway is cleaned up too.
  // Compose services are deleted before the project that holds them, and any failure texts are
  // joined into one result.
  atEnd("project " + project, [project] {
    std::string why;
    Tool cleaner;
    for (const json& p : projectsNamed(cleaner, project)) {
      for (const json& env : holders(p))
        for (const json& c : valueAt(env, {"compose"}))
          why += cleaner.attempt("POST", "compose.delete",
                                 {{"composeId", textAt(c, {"composeId"})}, {"deleteVolumes", false}});
      why += cleaner.attempt("POST", "project.remove", {{"projectId", textAt(p, {"projectId"})}});
    }
    return why;
  });
  ASSERT_EQ(r1.status, 0) << shown(r1);

  json made = projectsNamed(tool, project);
  // An ASSERT, since the lines below index element 0.
  ASSERT_EQ(made.size(), 1u);
  json envs = holders(made[0]);
  ASSERT_EQ(envs.size(), 1u);
  if (world().environments) {
    EXPECT_EQ(textAt(envs[0], {"name"}), "production");
  }
  ASSERT_EQ(envs[0]["compose"].size(), 1u);
  const std::string id = textAt(envs[0]["compose"][0], {"composeId"});
  // The place is project/environment/service, or project/service on a panel without environments.
  const std::string where = world().environments ? project + "/production/stack" : project + "/stack";
  EXPECT_EQ(r1.out, heading() + "  configured " + where + " (id " + id + "), not deployed\n");

  json compose = tool.raw("GET", "compose.one", {{"composeId", id}});
  EXPECT_EQ(textAt(compose, {"sourceType"}), "raw");
  EXPECT_EQ(textAt(compose, {"composeFile"}), first);
  EXPECT_EQ(textAt(compose, {"env"}), "A=1");
  json domains = tool.raw("GET", "domain.byComposeId", {{"composeId", id}});
  ASSERT_EQ(domains.size(), 1u);
  EXPECT_EQ(textAt(domains[0], {"host"}), host);
  EXPECT_EQ(textAt(domains[0], {"serviceName"}), "web");
  // The port went in as the word 8080 but has to be stored as a JSON number.
  EXPECT_EQ(domains[0]["port"], 8080);
  EXPECT_EQ(domains[0]["https"], false);
  EXPECT_EQ(tool.raw("GET", "deployment.allByCompose", {{"composeId", id}}), json::array()) << "nothing deployed";

  // Starts again from the shared words, as args still carries the first run's --file and --set.
  args = common;
  args.insert(args.end(), {"--file", tool.box().writeFile("second.yml", second), "--set", "B=2", "--set", "A=3"});
  RunResult r2 = tool.run(args);
  // The first output contains the service id, so equal output means the second run found the same
  // service.
  EXPECT_EQ(r2.out, r1.out) << shown(r2);
  EXPECT_EQ(r2.status, 0);
  made = projectsNamed(tool, project);
  ASSERT_EQ(made.size(), 1u);
  ASSERT_EQ(holders(made[0]).size(), 1u);
  EXPECT_EQ(holders(made[0])[0]["compose"].size(), 1u);
  compose = tool.raw("GET", "compose.one", {{"composeId", id}});
  EXPECT_EQ(textAt(compose, {"composeFile"}), second);
  // The first run left A=1. Now A takes the new value and B joins it, with A still first although
  // --set B=2 came before --set A=3.
  EXPECT_EQ(textAt(compose, {"env"}), "A=3\nB=2");
  // The second run passes the same --domain, which must not add a second record.
  EXPECT_EQ(tool.raw("GET", "domain.byComposeId", {{"composeId", id}}).size(), 1u) << "the domain is kept";
}

// A run that fails after it made its project takes the project away again.
TEST(Deploy, FailedRunLeavesNoProjectBehind) {
  Tool tool;
  const std::string project = runTag() + "-failed";
  // --service is given without --port, which is what makes this run fail.
  RunResult r = tool.run({"deploy", "rp", "--file", tool.box().writeFile("f.yml", "services:\n  web:\n    image: x\n"),
                          "--name", "stack", "--project", project, "--no-deploy", "--domain", "x.test", "--service", "web"});
  // A fallback for when the tool does not remove the project itself; otherwise the loop finds
  // nothing.
  atEnd("project " + project, [project] {
    std::string why;
    Tool cleaner;
    for (const json& p : projectsNamed(cleaner, project))
      why += cleaner.attempt("POST", "project.remove", {{"projectId", textAt(p, {"projectId"})}});
    return why;
  });
  EXPECT_EQ(r.out, heading() + "  error: --domain needs --service and --port\n") << shown(r);
  EXPECT_EQ(r.status, 1);
  // The project is looked up on the panel, as the error text alone would not show whether it was
  // left behind.
  EXPECT_EQ(projectsNamed(tool, project), json::array()) << "the project the run made is gone";
}

}  // namespace
}  // namespace realpanel
