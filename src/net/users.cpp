// users, member and orgs: who has access to a panel, one procedure per action.
#include "core/api_client.h"
#include "core/output.h"
#include "core/readers.h"
#include "core/refusal.h"
#include "main/commands.h"

namespace {

// Word `k` of the words after the action, "" when absent.
std::string wordAt(const Words& words, size_t k) {
  return k < words.size() ? words[k] : "";
}

// The ID column holds the user's id, not the membership's: it is the value `member rm` sends as
// `userId`.
Err listMembers(const Panel& panel) {
  json answer;
  if (Err e = call(panel, "GET", "user.all", nullptr, &answer))
    return e;
  Table rows = {{"EMAIL", "ROLE", "ID"}};
  for (const json& m : list(answer)) {
    const json& user = member(m, "user");
    // Two record shapes are accepted: with a nested user object, email and id come from it;
    // otherwise both are read from the record itself, the id as `userId`. The role is on the outer
    // record either way.
    if (user.is_object())
      rows.push_back({str(member(user, "email")), str(member(m, "role")), str(member(user, "id"))});
    else
      rows.push_back({str(member(m, "email")), str(member(m, "role")), str(member(m, "userId"))});
  }
  table(rows);
  return Err();
}

// Current panels refuse the better-auth invitation to API-key callers; their
// own procedure does the same with the organisation taken from the key.
Err invite(const Panel& panel, const std::string& email, const F& f) {
  std::string role = f.or_("role", "member");
  json body = {{"email", email}, {"role", role}};
  // Sent as given, so `--org` takes an organisation's id, as `orgs` prints it, not its name.
  if (!f.s("org").empty())
    body["organizationId"] = f.s("org");
  Err err = post(panel, "auth/organization/invite-member", body);
  int refused = refusalStatus(err);
  // Only these three statuses lead to the second procedure; any other error is returned as it
  // stands, without a second attempt. The second result replaces the first, so a refusal followed
  // by success counts as success.
  if (refused == 401 || refused == 403 || refused == 404)
    err = post(panel, "organization.inviteMember", {{"email", email}, {"role", role}});
  if (err)
    return err;
  done("invited " + email + " as " + role);
  return Err();
}

// The ID column is what `member uninvite` takes as its target.
Err listInvitations(const Panel& panel) {
  json answer;
  if (Err e = call(panel, "GET", "organization.allInvitations", nullptr, &answer))
    return e;
  Table rows = {{"EMAIL", "ROLE", "STATUS", "ID"}};
  for (const json& inv : list(answer))
    rows.push_back({str(member(inv, "email")), str(member(inv, "role")), str(member(inv, "status")),
                    str(member(inv, "id"))});
  table(rows);
  return Err();
}

}  // namespace

Err cmdUsers(const Panel& panel) {
  return listMembers(panel);
}

Err cmdMember(const Panel& panel, const Words& words, const F& f) {
  // A missing word becomes "", so a call without an action matches no branch and ends at the usage
  // error below.
  const std::string action = wordAt(words, 0), target = wordAt(words, 1);
  if (action == "invite")
    return invite(panel, target, f);
  if (action == "rm") {
    // The success line is printed only once the post has returned no error.
    if (Err e = post(panel, "user.remove", {{"userId", target}}))
      return e;
    done("user " + target + " removed");
    return Err();
  }
  if (action == "invitations")
    return listInvitations(panel);
  if (action == "uninvite") {
    if (Err e = post(panel, "organization.removeInvitation", {{"invitationId", target}}))
      return e;
    done("invitation " + target + " removed");
    return Err();
  }
  // Reached for an unknown or absent action; the usage text is itself the error, and no request
  // has been sent.
  return Err("member invite|rm|invitations|uninvite");
}

Err cmdOrgs(const Panel& panel) {
  json answer;
  if (Err e = call(panel, "GET", "organization.all", nullptr, &answer))
    return e;
  Table rows = {{"NAME", "ID"}};
  for (const json& org : list(answer))
    rows.push_back({str(member(org, "name")), str(member(org, "id"))});
  table(rows);
  return Err();
}
