// users, orgs and member invitations against the panel's own lists.
#include <gtest/gtest.h>

#include "realpanel/kit.h"
#include "realpanel/world.h"

namespace realpanel {
namespace {

using fake::RunResult;

// The expected rows are built from the panel's raw answers and compared as whole arrays, so the
// program must also keep the panel's order.
TEST(People, UsersAndOrganisationsAsThePanelListsThem) {
  Tool tool;
  json want = json::array();
  for (const json& m : tool.raw("GET", "user.all"))
    want.push_back({{"email", textAt(m, {"user", "email"})},
                    {"id", textAt(m, {"user", "id"})},
                    {"panel", "rp"},
                    {"role", textAt(m, {"role"})}});
  RunResult users = tool.run({"users", "rp", "--json"});
  EXPECT_EQ(records(users), want) << shown(users);
  // Checked against the kit and the world rather than the raw answer: two empty lists would be
  // equal above, but not pass here.
  EXPECT_EQ(findBy(records(users), "email", kit().email),
            json({{"email", kit().email}, {"id", world().userId}, {"panel", "rp"}, {"role", "owner"}}));

  want = json::array();
  for (const json& o : tool.raw("GET", "organization.all"))
    want.push_back({{"id", textAt(o, {"id"})}, {"name", textAt(o, {"name"})}, {"panel", "rp"}});
  RunResult orgs = tool.run({"orgs", "rp", "--json"});
  EXPECT_EQ(records(orgs), want) << shown(orgs);
  // The world's organization is expected to come first in the list.
  EXPECT_EQ(textAt(records(orgs)[0], {"id"}), world().organizationId);
}

TEST(People, InviteListAndWithdraw) {
  Tool tool;
  const std::string email = "invitee-" + runTag() + "@example.com";
  RunResult invite = tool.run({"member", "invite", "rp", email, "--role", "admin"});
  // Registered before any check, when the id is not known yet, so the clean-up finds the
  // invitation by its email. After a successful withdrawal it matches nothing and returns "",
  // which means no complaint.
  atEnd("invitation of " + email, [email] {
    std::string why;
    Tool cleaner;
    for (const json& i : cleaner.raw("GET", "organization.allInvitations"))
      if (textAt(i, {"email"}) == email)
        why += cleaner.attempt("POST", "organization.removeInvitation", {{"invitationId", textAt(i, {"id"})}});
    return why;
  });
  EXPECT_EQ(invite.out, heading() + "  invited " + email + " as admin\n") << shown(invite);
  EXPECT_EQ(invite.status, 0);

  // Read from the panel itself, so the program's message above is not taken as proof that the
  // invitation exists.
  json stored = findBy(tool.raw("GET", "organization.allInvitations"), "email", email);
  ASSERT_TRUE(stored.is_object()) << "the invitation is not on the panel";
  const std::string id = textAt(stored, {"id"});
  EXPECT_EQ(textAt(stored, {"role"}), "admin");
  EXPECT_EQ(textAt(stored, {"status"}), "pending");
  EXPECT_EQ(textAt(stored, {"organizationId"}), world().organizationId);

  RunResult listed = tool.run({"member", "invitations", "rp", "--json"});
  // The id links the program's row to the stored invitation; the other columns must then agree
  // exactly.
  EXPECT_EQ(findBy(records(listed), "id", id),
            json({{"email", email}, {"id", id}, {"panel", "rp"}, {"role", "admin"}, {"status", "pending"}}))
      << shown(listed);

  // Depends on the first invitation still being pending, so it has to stay ahead of the
  // withdrawal.
  RunResult twice = tool.run({"member", "invite", "rp", email});
  EXPECT_EQ(twice.status, 1) << "the panel refuses a second invitation: " << shown(twice);

  RunResult withdraw = tool.run({"member", "uninvite", "rp", id});
  EXPECT_EQ(withdraw.out, heading() + "  invitation " + id + " removed\n") << shown(withdraw);
  // Null here means no element has the id. A refused request would also give null, but `raw`
  // records a failure for that, so it cannot pass as a removal.
  EXPECT_TRUE(findBy(tool.raw("GET", "organization.allInvitations"), "id", id).is_null());
}

}  // namespace
}  // namespace realpanel
