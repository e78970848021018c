// users, member and orgs: who has access to a panel, one procedure per action.
#include "commands/commands.h"
#include "panel/api_client.h"
#include "panel/organisations.h"
#include "util/readers.h"

namespace vantorel {

using nlohmann::json;

namespace {

Err listMembers(const Panel& panel, Report& out) {
  json answer;
  if (Err e = call(panel, "GET", "user.all", nullptr, &answer))
    return e;
  Table rows = {{"EMAIL", "ROLE", "ID"}};
  for (const json& m : list(answer)) {
    const json& user = member(m, "user");
    if (user.is_object())
      rows.push_back({str(member(user, "email")), str(member(m, "role")), str(member(user, "id"))});
    else
      rows.push_back({str(member(m, "email")), str(member(m, "role")), str(member(m, "userId"))});
  }
  out.table(rows);
  return Err();
}

// The invitation names its organisation: --org, else the panel's first one.
// Panels whose keys carry no active organisation (those before v0.28) find
// none otherwise and refuse it. Current panels refuse the better-auth
// invitation to API-key callers; their own procedure does the same with the
// organisation taken from the key.
Err invite(const Panel& panel, const std::string& email, const Options& f, Report& out) {
  std::string role = f.textOr("role", "member");
  json body = {{"email", email}, {"role", role}};
  std::string organisation = f.text("org").empty() ? firstOrganisationOf(panel) : f.text("org");
  if (!organisation.empty())
    body["organizationId"] = organisation;
  Err err = post(panel, "auth/organization/invite-member", body);
  if (err.status() == 401 || err.status() == 403 || err.status() == 404)
    err = post(panel, "organization.inviteMember", {{"email", email}, {"role", role}});
  if (err)
    return err;
  out.done("invited " + email + " as " + role);
  return Err();
}

Err listInvitations(const Panel& panel, Report& out) {
  json answer;
  if (Err e = call(panel, "GET", "organization.allInvitations", nullptr, &answer))
    return e;
  Table rows = {{"EMAIL", "ROLE", "STATUS", "ID"}};
  for (const json& inv : list(answer))
    rows.push_back({str(member(inv, "email")), str(member(inv, "role")), str(member(inv, "status")),
                    str(member(inv, "id"))});
  out.table(rows);
  return Err();
}

// Post `input` to `proc`, then report `message`.
Err act(const Panel& panel, const std::string& proc, const nlohmann::json& input, const std::string& message,
        Report& out) {
  if (Err e = post(panel, proc, input))
    return e;
  out.done(message);
  return Err();
}

}  // namespace

Err cmdUsers(const Panel& panel, Report& out) {
  return listMembers(panel, out);
}

Err cmdMember(const Panel& panel, const Words& words, const Options& f, Report& out) {
  const std::string target = wordAt(words, 1);
  return runAction(
      {{"invite", [&] { return invite(panel, target, f, out); }},
       {"rm", [&] { return act(panel, "user.remove", {{"userId", target}}, "user " + target + " removed", out); }},
       {"invitations", [&] { return listInvitations(panel, out); }},
       {"uninvite",
        [&] {
          return act(panel, "organization.removeInvitation", {{"invitationId", target}},
                     "invitation " + target + " removed", out);
        }}},
      wordAt(words, 0), "member invite|rm|invitations|uninvite");
}

Err cmdOrgs(const Panel& panel, Report& out) {
  json answer;
  if (Err e = call(panel, "GET", "organization.all", nullptr, &answer))
    return e;
  Table rows = {{"NAME", "ID"}};
  for (const json& org : list(answer))
    rows.push_back({str(member(org, "name")), str(member(org, "id"))});
  out.table(rows);
  return Err();
}

}  // namespace vantorel
