// The registry file and environment panels, end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "support/fake_panel.h"
#include "support/files.h"
#include "support/runner.h"

namespace {

using json = nlohmann::json;

using fake::RunResult;
using fake::Sandbox;

TEST(Registry, ListMasksKeysAndMergesEnvironmentPanels) {
  Sandbox box;
  box.writePanels({{"prod", "https://file.example", "12345678"},
                   {"Prod", "https://other.example", "abc"},
                   {"empty", "https://e.example", ""}});
  box.setEnv("DOKPLOY_PROD_KEY", "envkey-9999");
  box.setEnv("DOKPLOY_PROD_URL", "https://env.example");
  box.setEnv("DOKPLOY_PROD_EU_KEY", "enc:notsealed");
  box.setEnv("DOKPLOY_PROD_EU_URL", "https://eu.example");
  box.setEnv("DOKPLOY_STAGING_KEY", "x");
  box.setEnv("DOKPLOY__KEY", "x");
  box.setEnv("DOKPLOY__URL", "https://blank.example");
  box.setEnv("dokploy_x_key", "x");
  box.setEnv("dokploy_x_url", "https://lower.example");

  RunResult r = box.run({"panel", "list"});
  EXPECT_EQ(r.out,
            "NAME     URL                    KEY\n"
            "prod     https://env.example    ***9999\n"
            "Prod     https://other.example  ***abc\n"
            "empty    https://e.example      ***\n"
            "prod-eu  https://eu.example     ***aled\n");
  EXPECT_EQ(r.status, 0);

  RunResult js = box.run({"panel", "list", "--json"});
  EXPECT_NE(js.out.find("{\n    \"key\": \"***9999\",\n    \"name\": \"prod\",\n    \"url\": \"https://env.example\"\n  }"),
            std::string::npos)
      << js.out;
  EXPECT_EQ(js.out.find("\"panel\""), std::string::npos);
}

TEST(Registry, EmptyRegistryListsHeaderOnly) {
  Sandbox box;
  EXPECT_EQ(box.run({"panel", "list"}).out, "NAME  URL  KEY\n");
  EXPECT_EQ(box.run({"panel", "list", "--json"}).out, "[]\n");
}

TEST(Registry, RemoveWritesTheFileByteExact) {
  Sandbox box;
  box.writePanels({{"a", "https://a.example/", "ka<&>"}, {"b", "https://b.example", "kb"}, {"a", "x", "y"}});
  chmod(box.registryPath().c_str(), 0640);
  RunResult r = box.run({"panel", "rm", "b"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(box.readRegistry(),
            "[\n  {\n    \"name\": \"a\",\n    \"url\": \"https://a.example/\",\n    \"apiKey\": \"ka\\u003c\\u0026\\u003e\"\n"
            "  },\n  {\n    \"name\": \"a\",\n    \"url\": \"x\",\n    \"apiKey\": \"y\"\n  }\n]");
  EXPECT_EQ(fake::modeOf(box.registryPath()), 0640u);

  EXPECT_EQ(box.run({"panel", "rm", "a"}).status, 0);
  EXPECT_EQ(box.readRegistry(), "[]");
}

TEST(Registry, NewFileAndFolderPermissions) {
  Sandbox box;
  RunResult r = box.run({"panel", "add", "a", "https://a.example", "--key", "k"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fake::modeOf(box.registryPath()), 0600u);
  EXPECT_EQ(fake::modeOf(box.dir() + "/config/vantorel"), 0700u);
}

TEST(Registry, Failures) {
  Sandbox box;
  box.setEnv("DOKPLOY_ENVONLY_KEY", "k");
  box.setEnv("DOKPLOY_ENVONLY_URL", "https://env.example");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"panel", "rm", "envonly"}, "unknown panel \"envonly\""},
      {{"panel"}, "panel add|list|edit|rm|encrypt"},
      {{"panel", "frob"}, "unknown action \"frob\" for panel; panel takes add|list|edit|rm|encrypt"},
  };
  for (const auto& [args, message] : cases) {
    RunResult r = box.run(args);
    EXPECT_EQ(r.err, "error: " + message + "\n");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Registry, MalformedFileIsReportedAndNeverRewritten) {
  const std::vector<std::string> bad = {"not json", "{\"name\":\"a\"}", "[1,2]", "[{\"name\":\"a\"},", ""};
  for (const std::string& text : bad) {
    Sandbox box;
    box.writeRegistry(text);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"panel", "add", "b", "https://b.example", "--key", "k"}, {"panel", "rm", "a"}, {"projects"}}) {
      RunResult r = box.run(args);
      EXPECT_EQ(r.status, 1) << text;
      EXPECT_EQ(r.err.rfind("error: cannot read " + box.registryPath() + ": ", 0), 0u) << r.err;
      EXPECT_EQ(box.readRegistry(), text);
    }
  }
}

TEST(Registry, MembersMatchWithoutRegardToCase) {
  fake::Panel a;
  a.on("settings.getDokployVersion", fake::ok("v1"));
  Sandbox box;
  box.writeRegistry(R"([{"NAME":"a","Url":")" + a.url() + R"(","APIKEY":"secret","extra":1}])");
  RunResult r = box.run({"raw", "a", "get", "settings.getDokployVersion"});
  EXPECT_EQ(r.out, "\"v1\"\n");
  EXPECT_EQ(a.calls("settings.getDokployVersion").at(0).header("x-api-key"), "secret");
}

// Concurrent writers take turns: no add is lost, and the lock file stays
// beside the registry.
TEST(Registry, ConcurrentAddsKeepEveryPanel) {
  Sandbox box;
  box.writePanels({});
  constexpr int kWriters = 20;
  std::vector<RunResult> results(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i)
    writers.emplace_back([&, i] {
      results[i] = box.run({"panel", "add", "p" + std::to_string(i), "https://p.example", "--key", "k"});
    });
  for (auto& w : writers)
    w.join();
  for (const auto& r : results)
    EXPECT_EQ(r.status, 0) << r.err;
  json panels = json::parse(box.readRegistry());
  std::set<std::string> names;
  for (const auto& p : panels)
    names.insert(p["name"].get<std::string>());
  EXPECT_EQ(names.size(), static_cast<size_t>(kWriters));
  EXPECT_EQ(fake::modeOf(box.registryPath() + ".lock"), 0600u);
}

// A registry kept elsewhere and linked into place stays a link: writes go
// to the file it points to.
TEST(Registry, WritesThroughASymbolicLink) {
  for (const std::string& target : {std::string("dotfiles/panels.json"), std::string("../../dotfiles/panels.json")}) {
    Sandbox box;
    std::filesystem::create_directories(box.dir() + "/dotfiles");
    std::filesystem::create_directories(box.dir() + "/config/vantorel");
    const std::string real = box.dir() + "/dotfiles/panels.json";
    std::ofstream(real) << R"([{"name":"a","url":"https://a.example","apiKey":"ka"}])";
    chmod(real.c_str(), 0600);
    const std::string link = target[0] == '.' ? target : box.dir() + "/" + target;
    std::filesystem::create_symlink(link, box.registryPath());

    ASSERT_EQ(box.run({"panel", "add", "b", "https://b.example", "--key", "kb"}).status, 0) << target;
    EXPECT_TRUE(std::filesystem::is_symlink(box.registryPath())) << target;
    EXPECT_EQ(json::parse(fake::readFile(real)).size(), 2u) << target;
    EXPECT_EQ(fake::modeOf(real), 0600u);
    EXPECT_EQ(box.run({"panel", "rm", "a"}).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(box.registryPath())) << target;
    EXPECT_EQ(box.run({"panel", "list"}).out, "NAME  URL                KEY\nb     https://b.example  ***kb\n");
  }
}

}  // namespace
