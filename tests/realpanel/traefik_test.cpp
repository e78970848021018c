// traefik ls|get|set on the proxy files the panel keeps; the file of the
// application edge exists because edge has a domain.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "realpanel/kit.h"
#include "realpanel/world.h"
#include "support/files.h"

namespace realpanel {
namespace {

namespace fs = std::filesystem;
using fake::RunResult;

// The local backup files a run of `tool` left in its working folder.
std::vector<std::string> backupFiles(const Tool& tool) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tool.box().dir())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("traefik-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".bak")
      names.push_back(name);
  }
  return names;
}

// The path of the panel's folder of dynamic proxy files, from its tree.
std::string dynamicFolder(const Tool& tool) {
  for (const json& node : tool.raw("GET", "settings.readDirectories"))
    if (textAt(node, {"name"}) == "dynamic")
      return textAt(node, {"id"});
  return "";
}

TEST(Traefik, ListReadAndReplaceAFile) {
  Tool tool;
  const std::string folder = dynamicFolder(tool);
  ASSERT_FALSE(folder.empty()) << "the panel lists no dynamic folder";
  const std::string path = folder + "/" + world().edge.appName + ".yml";

  RunResult ls = tool.run({"traefik", "ls", "rp"});
  EXPECT_EQ(ls.status, 0) << shown(ls);
  EXPECT_TRUE(has(ls.out, "\"id\":\"" + path + "\"")) << shown(ls);

  json previous = tool.raw("GET", "settings.readTraefikFile", {{"path", path}});
  ASSERT_TRUE(previous.is_string() && has(previous.get<std::string>(), "edge-" + runTag()))
      << "the panel has no proxy file for edge: " << previous.dump();
  RunResult get = tool.run({"traefik", "get", "rp", "--path", path});
  EXPECT_EQ(get.out, heading() + previous.get<std::string>() + "\n") << shown(get);
  EXPECT_EQ(get.status, 0);
  EXPECT_TRUE(backupFiles(tool).empty());

  const std::string replacement = previous.get<std::string>() + "# replaced by the vantorel suite <&>\n";
  RunResult set =
      tool.run({"traefik", "set", "rp", "--path", path, "--from", tool.box().writeFile("new.yml", replacement)});
  EXPECT_EQ(set.status, 0) << shown(set);
  std::vector<std::string> backups = backupFiles(tool);
  ASSERT_EQ(backups.size(), 1u);
  std::string flat = path;
  for (char& c : flat)
    c = c == '/' ? '_' : c;
  EXPECT_EQ(backups[0].rfind("traefik-rp-" + flat + "-", 0), 0u) << backups[0];
  EXPECT_EQ(set.out, heading() + "  traefik config updated (previous saved to " + backups[0] + ")\n");
  const std::string backupPath = tool.box().dir() + "/" + backups[0];
  EXPECT_EQ(fake::readFile(backupPath), previous.get<std::string>());
  struct stat info {};
  ASSERT_EQ(stat(backupPath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(tool.raw("GET", "settings.readTraefikFile", {{"path", path}}), replacement);
}

// A file the panel does not have is reported as missing, not shown as
// content, and leaves no local backup behind.
TEST(Traefik, MissingFilesAreReportedAsMissing) {
  Tool tool;
  const std::string folder = dynamicFolder(tool);
  ASSERT_FALSE(folder.empty());
  const std::string missing = folder + "/missing-" + runTag() + ".yml";
  ASSERT_TRUE(tool.raw("GET", "settings.readTraefikFile", {{"path", missing}}).is_null());

  RunResult get = tool.run({"traefik", "get", "rp", "--path", missing});
  EXPECT_TRUE(has(get.out, "no such file on panel")) << shown(get);
  EXPECT_FALSE(has(get.out, "null")) << shown(get);
  EXPECT_EQ(get.status, 1);
  EXPECT_TRUE(backupFiles(tool).empty());

  // The main files exist only once something writes them.
  const std::vector<std::pair<std::string, std::string>> targets = {
      {"main", "settings.readTraefikConfig"},
      {"web", "settings.readWebServerTraefikConfig"},
      {"middleware", "settings.readMiddlewareTraefikConfig"}};
  for (const auto& [target, proc] : targets) {
    json content = tool.raw("GET", proc);
    RunResult r = tool.run({"traefik", "get", "rp", target});
    if (content.is_string()) {
      EXPECT_EQ(r.out, heading() + content.get<std::string>() + "\n") << target;
      EXPECT_EQ(r.status, 0) << target;
    } else {
      EXPECT_TRUE(has(r.out, "no such file on panel")) << target << "\n" << shown(r);
      EXPECT_EQ(r.status, 1) << target;
    }
  }
  EXPECT_TRUE(backupFiles(tool).empty());
}

}  // namespace
}  // namespace realpanel
