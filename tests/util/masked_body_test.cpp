#include <gtest/gtest.h>

#include "util/dry_run.h"

using namespace vantorel;
using nlohmann::json;

namespace {

// What a dry run shows of a request body: secret-like members always
// hidden, the values of KEY=VALUE lines in the members the caller names.
TEST(MaskedBody, HidesSecretsAndTheValuesOfTheNamedVariableMembers) {
  struct Case {
    std::string name;
    json body;
    std::vector<std::string> variableMembers;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"secret-like names at any depth", {{"password", "p"}, {"a", {{"apiKey", "k"}, {"keyId", "k1"}}}}, {},
       R"({"a":{"apiKey":"***","keyId":"k1"},"password":"***"})"},
      {"named member: values hidden, names kept", {{"env", "A=1\n# note\n\nB=x=y\ncontinued"}}, {"env"},
       R"({"env":"A=***\n# note\n\nB=***\n***"})"},
      {"a member not named is shown", {{"env", "A=1"}, {"vars", "B=2"}}, {"vars"},
       R"({"env":"A=1","vars":"B=***"})"},
      {"no names, no variables", {{"env", "A=1"}}, {}, R"({"env":"A=1"})"},
      {"named member that is no text", {{"env", nullptr}, {"list", json::array({{{"env", "C=3"}}})}}, {"env"},
       R"({"env":null,"list":[{"env":"C=***"}]})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(maskedBody(c.body, c.variableMembers), c.want) << c.name;
}

}  // namespace
