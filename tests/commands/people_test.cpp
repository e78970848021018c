// users, member, orgs and apikey end to end against fake panels.
#include <gtest/gtest.h>

#include "support/panel_fixture.h"

namespace {

using json = nlohmann::json;

using fake::RunResult;
using fake::Sandbox;

// One panel "p" registered in a sandbox.
struct OnePanel : fake::PanelFixture {
  // The fixed key "kp" is what the invite test later expects back in the x-api-key header.
  OnePanel() : fake::PanelFixture("p", "kp") {}
  RunResult run(const std::vector<std::string>& args) const { return box.run(args); }
};

// Each entry of panel a shows one rule. A nested user object supplies email and id, so u1 beats
// outer-1, while the role stays that of the outer entry. Without one, the outer userId and email
// serve. The number 7 becomes text and its non-object user is passed over. The bare string gives
// no row.
TEST(People, UsersPreferTheNestedUser) {
  fake::Panel a, b;
  a.on("user.all", fake::ok(json::array({
                       {{"role", "owner"}, {"userId", "outer-1"}, {"email", "outer@x"},
                        {"user", {{"email", "ann@x"}, {"id", "u1"}}}},
                       {{"role", "member"}, {"userId", "u2"}, {"email", "bob@x"}},
                       {{"role", "admin"}, {"userId", 7}, {"user", "not an object"}},
                       "not a member",
                   })));
  // Panel b refuses, so the first run has one good and one failing panel to report together.
  b.on("user.all", fake::status(403, R"({"message":"Forbidden"})"));
  Sandbox box;
  box.writePanels({{"a", a.url(), "ka"}, {"b", b.url(), "kb"}});

  RunResult text = box.run({"users"});
  // A column is as wide as its longest cell plus two spaces: "member" has six letters, so ROLE is
  // followed by four spaces. The missing email of the third row leaves seven blanks before
  // "admin".
  EXPECT_EQ(text.out, fake::heading("a", a.url()) +
                          "EMAIL  ROLE    ID\n"
                          "ann@x  owner   u1\n"
                          "bob@x  member  u2\n"
                          "       admin   7\n" +
                          fake::heading("b", b.url()) + "  error: 403 Forbidden: {\"message\":\"Forbidden\"}\n");
  // A panel's failure is printed under its own heading on standard output, so the error stream
  // stays empty. One failing panel is enough for status 1, even though a was listed.
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.status, 1);
  // An assertion that ends the test here, because the next lines index the first call.
  ASSERT_EQ(a.calls("user.all").size(), 1u);
  EXPECT_EQ(a.calls("user.all")[0].method, "GET");
  EXPECT_EQ(a.calls("user.all")[0].query, "");

  // Naming panel a leaves b out, so the status is 0 this time. Object members come out in
  // alphabetical order, and a missing email is an empty text rather than an absent member.
  RunResult js = box.run({"users", "a", "--json"});
  EXPECT_EQ(js.out, R"([
  {
    "email": "ann@x",
    "id": "u1",
    "panel": "a",
    "role": "owner"
  },
  {
    "email": "bob@x",
    "id": "u2",
    "panel": "a",
    "role": "member"
  },
  {
    "email": "",
    "id": "7",
    "panel": "a",
    "role": "admin"
  }
]
)");
  EXPECT_EQ(js.status, 0);
}

TEST(People, OrgsAndInvitations) {
  OnePanel p;
  // The second organisation has no name: a blank cell in the table and an empty text in JSON, but
  // still a row.
  p.panel.on("organization.all", fake::ok(json::array({{{"name", "Main"}, {"id", "o1"}}, {{"id", "o2"}}})));
  // The canceled invitation is expected in the output beside the pending one, so the listing does
  // not filter by status.
  p.panel.on("organization.allInvitations",
             fake::ok(json::array({{{"email", "c@x"}, {"role", "member"}, {"status", "pending"}, {"id", "i1"}},
                                   {{"email", "d@x"}, {"role", "admin"}, {"status", "canceled"}, {"id", "i2"}}})));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The first case names no panel and still reaches p. The expected texts call p.heading(), so the
  // panel must exist before this table is built.
  const std::vector<Case> cases = {
      {{"orgs"}, p.heading() + "NAME  ID\nMain  o1\n      o2\n"},
      {{"orgs", "p", "--json"},
       "[\n  {\n    \"id\": \"o1\",\n    \"name\": \"Main\",\n    \"panel\": \"p\"\n  },\n"
       "  {\n    \"id\": \"o2\",\n    \"name\": \"\",\n    \"panel\": \"p\"\n  }\n]\n"},
      {{"member", "invitations", "p"},
       p.heading() + "EMAIL  ROLE    STATUS    ID\nc@x    member  pending   i1\nd@x    admin   canceled  i2\n"},
      {{"member", "invitations", "p", "--json"},
       "[\n  {\n    \"email\": \"c@x\",\n    \"id\": \"i1\",\n    \"panel\": \"p\",\n    \"role\": \"member\",\n"
       "    \"status\": \"pending\"\n  },\n  {\n    \"email\": \"d@x\",\n    \"id\": \"i2\",\n    \"panel\": \"p\",\n"
       "    \"role\": \"admin\",\n    \"status\": \"canceled\"\n  }\n]\n"},
  };
  for (const auto& c : cases) {
    RunResult r = p.run(c.args);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }

  // Answers that are not lists give the header alone.
  p.panel.on("organization.allInvitations", fake::ok({{"items", json::array()}}));
  // Registering a route again replaces its earlier answer. A 200 with an empty body counts as
  // nothing to list, not as a failure.
  p.panel.on("organization.all", fake::status(200, ""));
  // With no cells to fit, the columns shrink to the width of their titles plus two spaces.
  EXPECT_EQ(p.run({"member", "invitations", "p"}).out, p.heading() + "EMAIL  ROLE  STATUS  ID\n");
  EXPECT_EQ(p.run({"orgs", "p"}).out, p.heading() + "NAME  ID\n");
}

// Without --org the invitation names the panel's first organisation: panels
// whose keys carry no active organisation refuse it otherwise.
TEST(People, MemberInviteBodies) {
  // The body is compared as text, so a member that should be left out, such as organizationId,
  // must really be absent and not merely empty.
  struct Case {
    std::vector<std::string> extra;
    fake::Reply orgs;  // of organization.all
    std::string body;
    std::string out;
    std::vector<std::string> log;
  };
  const fake::Reply two = fake::ok(json::array({{{"id", "o-1"}, {"name", "a"}}, {{"id", "o-2"}, {"name", "b"}}}));
  // The expected log when --org is missing or empty: the lookup has to come before the invitation,
  // which needs its result.
  const std::vector<std::string> asked = {"GET organization.all", "POST auth/organization/invite-member"};
  // With an organisation given on the command line there is no lookup at all.
  const std::vector<std::string> given = {"POST auth/organization/invite-member"};
  // The lookup takes the first of two organisations, o-1. An empty --role= falls back to member
  // and an empty --org= counts as not given. A lookup that fails with 500 or returns an empty list
  // does not stop the invitation; it is sent without organizationId. When --role is repeated the
  // last one wins, so owner then admin gives admin.
  const std::vector<Case> cases = {
      {{}, two, R"({"email":"new@x.io","organizationId":"o-1","role":"member"})", "  invited new@x.io as member\n",
       asked},
      {{"--role", "admin", "--org", "o-7"}, two, R"({"email":"new@x.io","organizationId":"o-7","role":"admin"})",
       "  invited new@x.io as admin\n", given},
      {{"--role=", "--org="}, fake::status(500, "down"), R"({"email":"new@x.io","role":"member"})",
       "  invited new@x.io as member\n", asked},
      {{"--role", "owner", "--role", "admin"}, fake::ok(json::array()), R"({"email":"new@x.io","role":"admin"})",
       "  invited new@x.io as admin\n", asked},
  };
  for (const auto& c : cases) {
    // A fresh panel for each case, so the call log compared below holds the requests of this run
    // alone.
    OnePanel p;
    p.panel.on("organization.all", c.orgs);
    p.panel.on("auth/organization/invite-member", fake::ok({{"id", "inv-1"}}));
    std::vector<std::string> args = {"member", "invite", "p", "new@x.io"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = p.run(args);
    EXPECT_EQ(r.out, p.heading() + c.out) << c.body;
    EXPECT_EQ(r.status, 0);
    auto calls = p.panel.calls("auth/organization/invite-member");
    ASSERT_EQ(calls.size(), 1u) << c.body;
    EXPECT_EQ(calls[0].method, "POST");
    EXPECT_EQ(calls[0].body, c.body);
    // The key registered for the panel must travel with the request.
    EXPECT_EQ(calls[0].header("x-api-key"), "kp");
    EXPECT_EQ(p.panel.callLog(), c.log) << "no second try after success";
  }
}

// A panel before v0.28: its keys carry no active organisation, so the
// invitation route refuses one that names none, and the panel has no
// organization.inviteMember procedure.
TEST(People, MemberInviteOnAPanelWhoseKeysHaveNoActiveOrganisation) {
  OnePanel p;
  p.panel.on("organization.all", fake::ok(json::array({{{"id", "o-1"}, {"name", "main"}}})));
  // The handler decides by the request's body, so the run succeeds only if the command looked up
  // o-1 and put it in. A 400 leads to no second try, so an invitation without organizationId would
  // end in an error here.
  p.panel.onCall("auth/organization/invite-member", [](const fake::Recorded& r) {
    if (!r.bodyJSON().contains("organizationId"))
      return fake::status(400, R"({"code":"ORGANIZATION_NOT_FOUND","message":"Organization not found"})");
    return fake::ok({{"id", "inv-1"}, {"organizationId", r.bodyJSON()["organizationId"]}});
  });
  RunResult r = p.run({"member", "invite", "p", "ann@x.io"});
  EXPECT_EQ(r.out, p.heading() + "  invited ann@x.io as member\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // at(0) throws when no call was recorded, which fails the test instead of reading past the end.
  EXPECT_EQ(p.panel.calls("auth/organization/invite-member").at(0).bodyJSON()["organizationId"], "o-1");
}

// Panels that refuse the invitation to key callers get their own procedure.
TEST(People, MemberInviteFallsBackToThePanelProcedure) {
  // The second answer is registered even for cases that must not reach it. A wrong retry would
  // then show up as a success in the output and as an extra entry in the log.
  struct Case {
    std::string what;
    fake::Reply first;
    fake::Reply second;  // of organization.inviteMember
    std::vector<std::string> log;
    std::string out;
    int status;
  };
  const std::vector<std::string> both = {"POST auth/organization/invite-member", "POST organization.inviteMember"};
  const std::vector<std::string> firstOnly = {"POST auth/organization/invite-member"};
  // Only 401, 403 and 404 lead to the second procedure; 400 and 500 end the command with the first
  // answer's error. When both refuse, the error shown is that of the second, here the 400 and not
  // the 404 before it. A 204 with no body is as good a success as a 200.
  const std::vector<Case> cases = {
      {"401", fake::status(401, "{}"), fake::ok(json::object()), both, "  invited n@x as admin\n", 0},
      {"403", fake::status(403, "{}"), fake::ok(json::object()), both, "  invited n@x as admin\n", 0},
      {"404", fake::status(404, "{}"), fake::status(204, ""), both, "  invited n@x as admin\n", 0},
      {"second refused", fake::status(404, "{}"), fake::status(400, R"({"message":"already a member"})"), both,
       "  error: 400 Bad Request: {\"message\":\"already a member\"}\n", 1},
      {"500 is not retried", fake::status(500, "down"), fake::ok(json::object()), firstOnly,
       "  error: 500 Internal Server Error: down\n", 1},
      {"400 is not retried", fake::status(400, "bad email"), fake::ok(json::object()), firstOnly,
       "  error: 400 Bad Request: bad email\n", 1},
  };
  for (const auto& c : cases) {
    OnePanel p;
    p.panel.on("auth/organization/invite-member", c.first);
    p.panel.on("organization.inviteMember", c.second);
    // Giving --org keeps the organization.all lookup out of the log, so the expected logs hold
    // invitation requests alone.
    RunResult r = p.run({"member", "invite", "p", "n@x", "--role", "admin", "--org", "o1"});
    EXPECT_EQ(r.out, p.heading() + c.out) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(p.panel.callLog(), c.log) << c.what;
    // The panel's own procedure gets just email and role: organizationId is left out although
    // --org o1 was given.
    if (c.log.size() == 2) {
      EXPECT_EQ(p.panel.calls("organization.inviteMember")[0].body, R"({"email":"n@x","role":"admin"})");
    }
  }
}

TEST(People, MemberRemovalsOverAllPanels) {
  fake::Panel a, b;
  // The successful answers differ on purpose in shape: an empty object, a 204 without body and a
  // bare true. The success text is built from the id on the command line, so none of them changes
  // it.
  a.on("user.remove", fake::ok(json::object()));
  a.on("organization.removeInvitation", fake::status(204, ""));
  b.on("user.remove", fake::status(404, R"({"message":"user not found"})"));
  b.on("organization.removeInvitation", fake::ok(true));
  Sandbox box;
  box.writePanels({{"a", a.url(), "ka"}, {"b", b.url(), "kb"}});

  // The word after the id has no effect: no output and no request mentions it. The refusal of b
  // leaves a's result in place but turns the status to 1.
  RunResult rm = box.run({"member", "rm", "all", "u-9", "ignored"});
  EXPECT_EQ(rm.out, fake::heading("a", a.url()) + "  user u-9 removed\n" + fake::heading("b", b.url()) +
                        "  error: 404 Not Found: {\"message\":\"user not found\"}\n");
  EXPECT_EQ(rm.status, 1);
  // Both panels must have been asked exactly once with the same body, including b, which refused.
  for (const fake::Panel* panel : {&a, &b}) {
    ASSERT_EQ(panel->calls("user.remove").size(), 1u);
    EXPECT_EQ(panel->calls("user.remove")[0].body, R"({"userId":"u-9"})");
  }

  // With --json the results of all panels form one array, and the result text loses the two-space
  // indent of the table output.
  RunResult un = box.run({"member", "uninvite", "all", "i-3", "--json"});
  EXPECT_EQ(un.out, "[\n  {\n    \"panel\": \"a\",\n    \"result\": \"invitation i-3 removed\"\n  },\n"
                    "  {\n    \"panel\": \"b\",\n    \"result\": \"invitation i-3 removed\"\n  }\n]\n");
  EXPECT_EQ(un.status, 0);
  // The id goes out as invitationId here, where user.remove takes userId.
  EXPECT_EQ(b.calls("organization.removeInvitation")[0].body, R"({"invitationId":"i-3"})");

  // A missing id is sent as the empty text; the panel decides.
  box.run({"member", "rm", "a"});
  // back() picks the newest request, because the one for u-9 is still recorded on a.
  EXPECT_EQ(a.calls("user.remove").back().body, R"({"userId":""})");
}

TEST(People, UsageAndUnknownActions) {
  // The panel is registered and reachable, so a request sent by mistake would be recorded and
  // caught by the last check.
  OnePanel p;
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  };
  // A known action without a panel name gets the same usage line as no action at all. Action words
  // are case sensitive: "Invite" is refused, but is close enough to earn a suggestion, while
  // "kick" and "show" get none.
  const std::vector<Case> cases = {
      {{"member"}, "", "error: member invite|rm|invitations|uninvite NAME ...\n"},
      {{"member", "invite"}, "", "error: member invite|rm|invitations|uninvite NAME ...\n"},
      {{"apikey", "create"}, "", "error: apikey list|create|rm NAME ...\n"},
      // An unknown action word stops before any request.
      {{"member", "kick", "p", "x"}, "",
       "error: unknown action \"kick\" for member; member takes invite|rm|invitations|uninvite\n"},
      {{"member", "Invite", "p", "x"}, "",
       "error: unknown action \"Invite\" for member (did you mean \"invite\"?); member takes "
       "invite|rm|invitations|uninvite\n"},
      {{"apikey", "show", "p"}, "", "error: unknown action \"show\" for apikey; apikey takes list|create|rm\n"},
  };
  for (const auto& c : cases) {
    RunResult r = p.run(c.args);
    // Nothing goes to standard output, not even a panel heading, since these errors belong to the
    // command line and not to a panel.
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
  // The cases share one panel, so this single check after the loop covers them all.
  EXPECT_TRUE(p.panel.requests().empty());
}

TEST(APIKeys, ListTopLevelOrNested) {
  // The first entry carries a secret that must stay out of every listing, the second has a null
  // expiry that becomes blank, and the number 42 gives no row.
  const json keys = json::array({{{"name", "ci"}, {"id", "k1"}, {"expiresAt", "2027-01-01T00:00:00.000Z"},
                                  {"key", "must-never-show"}},
                                 {{"name", "vantorel"}, {"id", "k2"}, {"expiresAt", nullptr}},
                                 42});
  // The k2 row ends in two spaces: the ID column is still padded when the expiry after it is
  // empty.
  const std::string table =
      "NAME      ID  EXPIRES\nci        k1  2027-01-01T00:00:00.000Z\nvantorel  k2  \n";
  struct Case {
    std::string what;
    json answer;
    std::string out;
  };
  // A list at the top level is used even when it is empty, so the nested keys are not consulted
  // then. Missing keys, or a text in their place, give the bare header and status 0.
  const std::vector<Case> cases = {
      {"top level", {{"id", "me"}, {"apiKeys", keys}}, table},
      {"nested", {{"user", {{"id", "me"}, {"apiKeys", keys}}}}, table},
      {"top level wins", {{"apiKeys", json::array()}, {"user", {{"apiKeys", keys}}}}, "NAME  ID  EXPIRES\n"},
      {"no keys", {{"id", "me"}}, "NAME  ID  EXPIRES\n"},
      {"keys not a list", {{"apiKeys", "none"}}, "NAME  ID  EXPIRES\n"},
  };
  for (const auto& c : cases) {
    OnePanel p;
    p.panel.on("user.get", fake::ok(c.answer));
    RunResult r = p.run({"apikey", "list", "p"});
    EXPECT_EQ(r.out, p.heading() + c.out) << c.what;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(p.panel.callLog(), std::vector<std::string>{"GET user.get"});
  }

  OnePanel p;
  p.panel.on("user.get", fake::ok({{"user", {{"apiKeys", keys}}}}));
  RunResult js = p.run({"apikey", "list", "p", "--json"});
  EXPECT_EQ(js.out, "[\n  {\n    \"expires\": \"2027-01-01T00:00:00.000Z\",\n    \"id\": \"k1\",\n    \"name\": \"ci\",\n"
                    "    \"panel\": \"p\"\n  },\n  {\n    \"expires\": \"\",\n    \"id\": \"k2\",\n"
                    "    \"name\": \"vantorel\",\n    \"panel\": \"p\"\n  }\n]\n");
  // The exact comparison above already excludes the secret; this line states the rule by itself,
  // so it still holds if the expected text is edited.
  EXPECT_EQ(js.out.find("must-never-show"), std::string::npos);

  // An object without keys is an empty listing, but an answer that is no object at all is an error
  // and gives status 1.
  p.panel.on("user.get", fake::ok(json::array()));
  RunResult notObject = p.run({"apikey", "list", "p"});
  EXPECT_EQ(notObject.out, p.heading() + "  error: answer is not a JSON object: array\n");
  EXPECT_EQ(notObject.status, 1);
}

TEST(APIKeys, CreateBodies) {
  struct Case {
    std::vector<std::string> extra;
    fake::Reply orgs;
    std::string body;
    std::vector<std::string> log;
  };
  const fake::Reply twoOrgs = fake::ok(json::array({{{"id", "org-1"}, {"name", "Main"}}, {{"id", "org-2"}}}));
  const std::vector<std::string> withLookup = {"GET organization.all", "POST user.createApiKey"};
  const std::vector<std::string> createOnly = {"POST user.createApiKey"};
  // Bodies are serialised with their members in alphabetical order, so this piece sits between
  // expiresIn and name in the texts below.
  const std::string org1 = R"("metadata":{"organizationId":"org-1"})";
  // Days become seconds: 30 * 86400 = 2592000. The rate window is in milliseconds: 86400 * 1000 =
  // 86400000. An empty --org= still triggers the lookup. If the lookup is refused, finds nothing
  // or gives an id that is not text, such as 5, the key is created all the same with empty
  // metadata.
  const std::vector<Case> cases = {
      {{}, twoOrgs, R"({)" + org1 + R"(,"name":"ci","rateLimitEnabled":false})", withLookup},
      {{"--days", "30"}, twoOrgs, R"({"expiresIn":2592000,)" + org1 + R"(,"name":"ci","rateLimitEnabled":false})", withLookup},
      {{"--org", "o-9"}, twoOrgs, R"({"metadata":{"organizationId":"o-9"},"name":"ci","rateLimitEnabled":false})", createOnly},
      {{"--org="}, twoOrgs, R"({)" + org1 + R"(,"name":"ci","rateLimitEnabled":false})", withLookup},
      // The panel's default limit would kill the key after a few requests;
      // --rate-limit sets one of the operator's choosing, per day.
      {{"--rate-limit", "100"}, twoOrgs,
       R"({)" + org1 + R"(,"name":"ci","rateLimitEnabled":true,"rateLimitMax":100,"rateLimitTimeWindow":86400000})",
       withLookup},
      {{}, fake::status(403, "no"), R"({"metadata":{},"name":"ci","rateLimitEnabled":false})", withLookup},
      {{}, fake::ok(json::array()), R"({"metadata":{},"name":"ci","rateLimitEnabled":false})", withLookup},
      {{}, fake::ok(json::array({{{"id", 5}}})), R"({"metadata":{},"name":"ci","rateLimitEnabled":false})", withLookup},
  };
  for (const auto& c : cases) {
    OnePanel p;
    p.panel.on("organization.all", c.orgs);
    // The key in this answer is what the command must print; the id k9 is not shown.
    p.panel.on("user.createApiKey", fake::ok({{"key", "dk_new-1"}, {"id", "k9"}}));
    std::vector<std::string> args = {"apikey", "create", "p", "ci"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = p.run(args);
    EXPECT_EQ(r.out, p.heading() + "  created key dk_new-1\n") << c.body;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(p.panel.callLog(), c.log) << c.body;
    auto calls = p.panel.calls("user.createApiKey");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].body, c.body);
  }
}

TEST(APIKeys, CreateOnEveryPanelAndRemove) {
  fake::Panel a, b;
  for (fake::Panel* panel : {&a, &b})
    panel->on("organization.all", fake::ok(json::array({{{"id", "org-1"}}})));
  a.on("user.createApiKey", fake::ok({{"key", "dk_for-a"}}));
  // Without a key member the output is "created key " with nothing after it, and the run still
  // counts as a success.
  b.on("user.createApiKey", fake::ok({{"id", "no key member"}}));
  a.on("user.deleteApiKey", fake::ok(json::object()));
  b.on("user.deleteApiKey", fake::status(404, "no such key"));
  Sandbox box;
  box.writePanels({{"a", a.url(), "ka"}, {"b", b.url(), "kb"}});

  // Each panel gets its own request and returns its own key. The 7 days become 7 * 86400 = 604800
  // seconds in both bodies.
  RunResult created = box.run({"apikey", "create", "all", "deploy-bot", "--days", "7"});
  EXPECT_EQ(created.out,
            fake::heading("a", a.url()) + "  created key dk_for-a\n" + fake::heading("b", b.url()) + "  created key \n");
  EXPECT_EQ(created.status, 0);
  for (const fake::Panel* panel : {&a, &b})
    EXPECT_EQ(panel->calls("user.createApiKey")[0].body,
              R"({"expiresIn":604800,"metadata":{"organizationId":"org-1"},"name":"deploy-bot","rateLimitEnabled":false})");
  // The new key is only printed; it must not end up in the registry of panels.
  EXPECT_EQ(box.readRegistry().find("dk_for-a"), std::string::npos);

  // This sends a second create request to a, so it has to come after the checks on the first
  // call's body.
  RunResult js = box.run({"apikey", "create", "a", "x", "--json"});
  EXPECT_EQ(js.out, "[\n  {\n    \"panel\": \"a\",\n    \"result\": \"created key dk_for-a\"\n  }\n]\n");

  // The deletion goes on to b after a has answered, and b's plain-text refusal is quoted after the
  // status line as it came.
  RunResult rm = box.run({"apikey", "rm", "all", "k-4"});
  EXPECT_EQ(rm.out, fake::heading("a", a.url()) + "  api key k-4 deleted\n" + fake::heading("b", b.url()) +
                        "  error: 404 Not Found: no such key\n");
  EXPECT_EQ(rm.status, 1);
  EXPECT_EQ(a.calls("user.deleteApiKey")[0].body, R"({"apiKeyId":"k-4"})");
}

}  // namespace
