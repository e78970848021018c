#include "util/files.h"

#include <gtest/gtest.h>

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

}  // namespace
