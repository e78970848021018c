#include "util/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "support/files.h"

using namespace vantorel;

namespace {

TEST(Files, CleanPath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // What a download folder joined with a file name becomes.
      {"./out///prod-b.sql.gz", "out/prod-b.sql.gz"},
      {"out//", "out"},
      {"a/b/c", "a/b/c"},
      {"a/./b/.", "a/b"},
      {"//a//b/", "/a/b"},
      {"/", "/"},
      {"", "."},
      {".", "."},
      {"./", "."},
      {"a/..", "."},
      // ".." removes the element before it, and stays where nothing is left.
      {"a/b/../c", "a/c"},
      {"a/b/../../..", ".."},
      {"../a", "../a"},
      {"../../a/..", "../.."},
      {"a/../../b", "../b"},
      // Above the root there is nothing to go to.
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/b/../../..", "/"},
      // Names that merely begin with dots are names.
      {"...", "..."},
      {".a/..b/c..", ".a/..b/c.."},
  };
  for (const auto& [path, clean] : cases)
    EXPECT_EQ(cleanPath(path), clean) << path;
}

TEST(Files, FolderAndLastElement) {
  struct Case {
    std::string path, folder, last;
  };
  const std::vector<Case> cases = {
      {"a/b", "a", "b"},
      {"db/x/y.sql.gz", "db/x", "y.sql.gz"},
      {"b", ".", "b"},
      {"/b", "/", "b"},
      {"/", "/", ""},
      {"a/", "a", ""},
      {"a//b", "a/", "b"},
      {"", ".", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(lastElement(c.path), c.last) << c.path;
  }
}

// The files of `dir`, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(dir))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Files, TemporaryFileTakesItsTargetsPlaceOnlyWhenKept) {
  const std::string dir = ::testing::TempDir() + "temporary-file-" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string target = dir + "/backup.gz";
  Descriptor seed(open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(writeAll(seed.get(), "old") && seed.close() == 0);
  {
    TemporaryFile dropped(target);
    ASSERT_GE(dropped.fd(), 0);
    ASSERT_TRUE(writeAll(dropped.fd(), "half"));
    EXPECT_EQ(namesIn(dir).size(), 2u) << "beside the target while it is written";
  }
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"backup.gz"});
  EXPECT_EQ(fake::readFile(target), "old");
  {
    TemporaryFile kept(target);
    ASSERT_TRUE(writeAll(kept.fd(), "new"));
    EXPECT_FALSE(kept.keepAs(target));
  }
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"backup.gz"});
  EXPECT_EQ(fake::readFile(target), "new");
  // A folder that does not exist gives no file, and nothing to remove.
  TemporaryFile none(dir + "/missing/x");
  EXPECT_LT(none.fd(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
