// Deployment logs from the real panel: a deployment there fails for want
// of Docker, and the log it wrote is read back over the panel's WebSocket.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "realpanel/kit.h"
#include "realpanel/world.h"

namespace realpanel {
namespace {

using fake::RunResult;

TEST(Logs, AFailedDeploymentsLogIsShown) {
  Tool tool;
  const std::string project = runTag() + "-logs";
  json made = tool.raw("POST", "project.create", {{"name", project}, {"description", "vantorel log streams"}});
  // Panels without environments (v0.24) answer the project itself and hang
  // its services off it.
  const bool environments = world().environments;
  const std::string projectId =
      textAt(made, environments ? std::vector<std::string>{"project", "projectId"} : std::vector<std::string>{"projectId"});
  const std::string envId = textAt(made, {"environment", "environmentId"});
  ASSERT_FALSE(projectId.empty() || (environments && envId.empty())) << hide(made.dump());
  json input = {{"name", "api"}};
  if (environments)
    input["environmentId"] = envId;
  else
    input["projectId"] = projectId;
  json app = tool.raw("POST", "application.create", input);
  if (!app.is_object() && !environments)  // v0.24 answers true: find the new application in the project
    app = findBy(valueAt(findBy(tool.raw("GET", "project.all"), "projectId", projectId), {"applications"}), "name",
                 "api");
  const std::string appId = textAt(app, {"applicationId"});
  atEnd("project " + project, [projectId, appId] {
    Tool cleaner;
    std::string why;
    if (!appId.empty())
      why += cleaner.attempt("POST", "application.delete", {{"applicationId", appId}});
    return why + cleaner.attempt("POST", "project.remove", {{"projectId", projectId}});
  });
  ASSERT_FALSE(appId.empty());
  const std::string ref = project + "/api";

  // The deploy itself may be refused (no Docker); the deployment it
  // records ends in "error" either way.
  tool.run({"svc", "deploy", "rp", ref});
  std::string status;
  for (int i = 0; i < 60 && status != "error" && status != "done"; ++i) {
    json list = tool.raw("GET", "deployment.all", {{"applicationId", appId}});
    if (list.is_array() && !list.empty())
      status = textAt(list[0], {"status"});
    else
      std::this_thread::sleep_for(std::chrono::seconds(1));
    if (status != "error" && status != "done")
      std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ASSERT_EQ(status, "error") << "no failed deployment appeared";

  RunResult text = tool.run({"deployments", "rp", ref, "--log"});
  EXPECT_EQ(text.status, 0) << shown(text);
  ASSERT_GT(text.out.size(), heading().size()) << shown(text);
  EXPECT_EQ(text.out.substr(0, heading().size()), heading());
  EXPECT_NE(text.out.find_first_not_of(" \n", heading().size()), std::string::npos) << shown(text);

  RunResult asJSON = tool.run({"deployments", "rp", ref, "--log", "--json"});
  EXPECT_EQ(asJSON.status, 0) << shown(asJSON);
  json lines = records(asJSON);
  ASSERT_FALSE(lines.empty()) << shown(asJSON);
  for (const json& line : lines) {
    EXPECT_EQ(textAt(line, {"panel"}), "rp");
    EXPECT_TRUE(line.contains("line"));
  }
}

}  // namespace
}  // namespace realpanel
