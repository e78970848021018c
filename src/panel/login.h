#pragma once

#include <string>

#include "util/err.h"

namespace vantorel {

// A new API key for the panel at `url`, made by signing in with `email` and
// `password` and asking the panel to create a key named "vantorel", checked
// with two requests before it is returned. The password goes into the
// sign-in request and nowhere else; no error text holds it or the key.
Result<std::string> loginKey(const std::string& url, const std::string& email, const std::string& password);

}  // namespace vantorel
