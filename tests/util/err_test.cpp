/*
 * Checks the error value in two steps. The first test makes one in each way its table lists, reads
 * back the kind, status and deployment ID, and then confirms that these survive a change of text.
 * The second looks at the texts themselves: what is put in front, blanked out or replaced.
 */
#include "util/err.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace {

TEST(Err, EachWayOfMakingOneCarriesItsKindAndData) {
  struct Case {
    std::string name;
    Err err;
    bool failed;
    Failure kind;
    long status;
    bool unanswered;
    std::string deploymentID;
  };
  // An error made from an empty text still counts as failed, so success has to be told by the kind
  // and not by an empty text. Of these cases only the refusal carries a status, and only the
  // failed deployment an ID.
  const std::vector<Case> cases = {
      {"success", Err(), false, Failure::None, 0, false, ""},
      {"local", Err("cannot read f"), true, Failure::Local, 0, false, ""},
      {"local without text", Err(""), true, Failure::Local, 0, false, ""},
      {"refusal", Err::refusal("404 Not Found: x", 404), true, Failure::Refused, 404, false, ""},
      {"unanswered", Err::unanswered("x: timed out"), true, Failure::Unanswered, 0, true, ""},
      {"undecodable", Err::undecodable("answer is not a JSON object: array"), true, Failure::Undecodable, 0, false,
       ""},
      {"failed deployment", Err::deploymentFailed("deployment failed (id d2)", "d2"), true,
       Failure::DeploymentFailed, 0, false, "d2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(c.err), c.failed) << c.name;
    EXPECT_EQ(c.err.kind(), c.kind) << c.name;
    EXPECT_EQ(c.err.status(), c.status) << c.name;
    EXPECT_EQ(c.err.unanswered(), c.unanswered) << c.name;
    EXPECT_EQ(c.err.deploymentID(), c.deploymentID) << c.name;
    // A new text keeps what the error is.
    for (const Err& changed : {c.err.wrap("step: "), c.err.redacted("secret"), c.err.withText("other")}) {
      EXPECT_EQ(changed.kind(), c.kind) << c.name;
      EXPECT_EQ(changed.status(), c.status) << c.name;
      EXPECT_EQ(changed.deploymentID(), c.deploymentID) << c.name;
    }
  }
}

TEST(Err, TextsChangeOnlyAsAsked) {
  // The key occurs twice so that blanking just the first would show. The value is const, so each
  // call below starts from this same text. An empty secret must change nothing, although an empty
  // string matches at every position.
  const Err cause = Err::refusal("500: key secret-1 refused, secret-1 again", 500);
  EXPECT_EQ(cause.wrap("compose.update: ").text(), "compose.update: 500: key secret-1 refused, secret-1 again");
  EXPECT_EQ(cause.redacted("secret-1").text(), "500: key *** refused, *** again");
  EXPECT_EQ(cause.redacted("").text(), cause.text());
  EXPECT_EQ(cause.withText("other").text(), "other");
}

}  // namespace
