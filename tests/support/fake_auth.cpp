/*
 * Scripts a panel's log-in: signing in hands out a session cookie, that cookie is exchanged for a
 * fixed API key, and the key opens the version query. The handlers registered here share one
 * cookie test and keep nothing between calls, so a request is judged by its own cookie, key and
 * body alone.
 */
#include "support/fake_auth.h"

namespace fake {

// Searches the whole cookie header, so the session may stand among other cookies.
bool hasSession(const Recorded& request, const Account& account) {
  return request.header("cookie").find("better-auth.session_token=" + account.session) != std::string::npos;
}

// The handlers hold copies of `account`, because they run after this call has returned and the
// default argument is a temporary.
void serveLogin(Panel& panel, const Account& account) {
  const std::string refusal = R"({"message":"Unauthorized"})";
  panel.onCall("auth/sign-in/email", [account, refusal](const Recorded& r) {
    json body = r.bodyJSON();
    // bodyJSON gives null for a body that is not JSON, and value() throws on anything but an
    // object, so is_object has to be tested first.
    if (!body.is_object() || body.value("email", "") != account.email || body.value("password", "") != account.password)
      return status(401, refusal);
    Reply reply = ok({{"token", account.session}, {"user", {{"email", account.email}}}});
    reply.headers.push_back(
        {"Set-Cookie", "better-auth.session_token=" + account.session + "; Path=/; HttpOnly; SameSite=Lax"});
    return reply;
  });
  panel.onCall("auth/api-key/create", [account, refusal](const Recorded& r) {
    return hasSession(r, account) ? ok({{"key", account.newKey}, {"name", "vantorel"}, {"id", "key-1"}})
                                  : status(401, refusal);
  });
  panel.onCall("user.createApiKey", [account, refusal](const Recorded& r) {
    return hasSession(r, account) ? ok({{"key", account.newKey}, {"name", "vantorel"}, {"id", "key-1"}})
                                  : status(401, refusal);
  });
  // Deleting the new key, as the log-in does with a key the panel refuses.
  panel.onCall("user.deleteApiKey", [account, refusal](const Recorded& r) {
    if (!hasSession(r, account))
      return status(401, refusal);
    return r.bodyJSON().value("apiKeyId", "") == "key-1" ? ok(true) : status(404, R"({"message":"API key not found"})");
  });
  panel.onCall("auth/api-key/delete", [account, refusal](const Recorded& r) {
    if (!hasSession(r, account))
      return status(401, refusal);
    return r.bodyJSON().value("keyId", "") == "key-1" ? ok({{"success", true}}) : status(404, "{}");
  });
  panel.onCall("organization.all", [account, refusal](const Recorded& r) {
    if (!hasSession(r, account) && r.header("x-api-key") != account.newKey)
      return status(401, refusal);
    return ok(json::array({{{"id", account.organizationId}, {"name", "Main"}}}));
  });
  panel.onCall("settings.getDokployVersion", [account, refusal](const Recorded& r) {
    // The session cookie does not help here, unlike in organization.all.
    return r.header("x-api-key") == account.newKey ? ok("v0.30.0") : status(401, refusal);
  });
}

}  // namespace fake
