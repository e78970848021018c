/*
 * Builds the line that tracing writes for a request. traceRequest first looks at one process-wide
 * flag, so with tracing off no text is built. With it on, traceableURL cuts the URL into origin,
 * path and query and masks each by its own rule. The result then goes through visible and out in
 * one writeLine call.
 */
#include "util/trace.h"

#include <unistd.h>

#include <atomic>

#include "util/terminal_note.h"
#include "util/text.h"

namespace vantorel {

namespace {

std::atomic<bool> tracingOn{false};

// Looks for the words anywhere in the lowered name, so it masks rather too much than too little:
// "apiKey" is a hit, but so are "monkey" (key) and "design" (sig).
bool secretParameter(const std::string& name) {
  const std::string low = lower(name);
  for (const char* word : {"sig", "cred", "token", "key", "secret", "pass", "auth", "session"})
    if (low.find(word) != std::string::npos)
      return true;
  return false;
}

std::string maskedQuery(const std::string& query) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t end = query.find('&', start);
    std::string pair = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t eq = pair.find('=');
    // Without a "=", eq is npos and the whole pair counts as the name: "a=1&Token&b=2" becomes
    // "a=1&Token=***&b=2".
    if (secretParameter(pair.substr(0, eq)))
      pair = pair.substr(0, eq == std::string::npos ? pair.size() : eq) + "=***";
    out += pair;
    if (end == std::string::npos)
      return out;
    out += "&";
    start = end + 1;
  }
}

std::string maskedPath(std::string path, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.empty())
      continue;
    // The search goes on behind the three asterisks just written. Starting again at their place
    // would never end for a secret such as "*".
    for (size_t at = path.find(secret); at != std::string::npos; at = path.find(secret, at + 3))
      path.replace(at, secret.size(), "***");
  }
  return path;
}

}  // namespace

bool tracing() {
  return tracingOn.load();
}

void setTracing(bool on) {
  tracingOn = on;
}

std::string traceableURL(const std::string& url, Shown shown, const std::vector<std::string>& secrets) {
  const size_t scheme = url.find("://");
  const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  size_t hostEnd = url.find_first_of("/?#", hostStart);
  if (hostEnd == std::string::npos)
    hostEnd = url.size();
  std::string authority = url.substr(hostStart, hostEnd - hostStart);
  // The last "@" ends the user information, so a password that holds a bare "@" is masked whole:
  // "u:p@ss@host:80" gives "***@host:80".
  const size_t at = authority.rfind('@');
  if (at != std::string::npos)
    authority = "***@" + authority.substr(at + 1);
  const std::string origin = url.substr(0, hostStart) + authority;
  if (hostEnd == url.size())
    return origin;
  if (shown == Shown::OriginOnly)
    return origin + "/***";
  std::string rest = url.substr(hostEnd);
  // The fragment goes before the query is looked for, so a "?" behind the "#" starts no query:
  // "/a#b?c" leaves "/a".
  const size_t hash = rest.find('#');
  if (hash != std::string::npos)
    rest.erase(hash);
  const size_t question = rest.find('?');
  if (question == std::string::npos)
    return origin + maskedPath(rest, secrets);
  return origin + maskedPath(rest.substr(0, question), secrets) + "?" + maskedQuery(rest.substr(question + 1));
}

void traceRequest(const std::string& method, const std::string& url, long status, long long millis, size_t bytes,
                  Shown shown, const std::vector<std::string>& secrets) {
  if (!tracing())
    return;
  const std::string code = status > 0 ? std::to_string(status) : "-";
  writeLine(STDERR_FILENO, "debug: " + visible(method) + " " + visible(traceableURL(url, shown, secrets)) + " " + code + " " +
                               std::to_string(millis) + "ms " + std::to_string(bytes) + "B\n");
}

}  // namespace vantorel
