#pragma once

#include <string>

#include "util/err.h"

namespace vantorel {

// What a log-in gave: the new key, or the error that stopped it.
struct [[nodiscard]] LoginOutcome {
  std::string key;
  Err err;
  bool signedIn = false;  // the sign-in worked; making or checking the key failed
};

// A new API key for the panel at `url`, made by signing in with `email` and
// `password` and asking the panel to create a key named "vantorel", checked
// with two requests before it is returned. Fails with "login: CAUSE" when the
// sign-in fails, with "api-key create failed (CAUSE)" and "api key created
// but the panel refuses it (CAUSE)" after it. The password goes into the
// sign-in request and nowhere else; no error text holds it or the key.
LoginOutcome loginKey(const std::string& url, const std::string& email, const std::string& password);

}  // namespace vantorel
