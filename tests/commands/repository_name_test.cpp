/*
 * Runs nameFromRepo over a table of repository addresses, from full URLs and scp-style ones to
 * empty text, and compares the name it takes from the end of each.
 */
#include "commands/repository_name.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace {

// Slashes at the end have to go before the suffix is looked for: "shop-api.git/" becomes
// "shop-api.git", then "shop-api".
TEST(RepositoryName, LastElementWithoutGit) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://git.example/org/shop-api.git/", "shop-api"},
      {"https://git.example/org/shop-api.git", "shop-api"},
      {"https://git.example/org/shop-api", "shop-api"},
      {"https://git.example/org/shop-api///", "shop-api"},
      {"git@git.example:org/shop-api.git", "shop-api"},
      {"ssh://git@git.example:2222/org/shop-api.git", "shop-api"},
      {"shop-api.git", "shop-api"},
      // Only one lower-case ".git" is taken off.
      {"https://git.example/org/a.git.git", "a.git"},
      {"https://git.example/org/shop.GIT", "shop.GIT"},
      {"https://git.example/org/git", "git"},
      // Nothing usable is left.
      {"https://git.example/org/.git", ""},
      {".git", ""},
      {"/", ""},
      {"", ""},
  };
  for (const auto& [repo, name] : cases)
    EXPECT_EQ(nameFromRepo(repo), name) << repo;
}

}  // namespace
