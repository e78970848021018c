#pragma once

#include <string>

#include "support/fake_panel.h"

namespace fake {

// The account and answers of a panel's authentication service.
struct Account {
  std::string email = "ops@example.com";
  std::string password = "s3cret pass";
  std::string session = "sess-7f3a";       // the session cookie's value
  std::string newKey = "dk_created-9a8b";  // the key that the key creation hands out
  std::string organizationId = "org-1";
};

// Give `panel` a working log-in for `account`:
// - "auth/sign-in/email" checks email and password and sets the session
//   cookie (401 otherwise);
// - "user.createApiKey" and the older "auth/api-key/create" answer
//   {"key": newKey} only with that cookie;
// - "user.deleteApiKey" ({"apiKeyId"}) and the older "auth/api-key/delete"
//   ({"keyId"}) delete that key (id "key-1") only with that cookie;
// - "organization.all" answers the organisation with that cookie or the new key;
// - "settings.getDokployVersion" answers only to the new key.
// Scripting any of these paths afterwards replaces its answer.
void serveLogin(Panel& panel, const Account& account = Account());

// Whether `request` carried the session cookie of `account`.
bool hasSession(const Recorded& request, const Account& account = Account());

}  // namespace fake
