#pragma once

#include <string>
#include <string_view>

#include "util/err.h"

namespace vantorel {

// An absolute URL taken apart: scheme://[userinfo@]host[:port][/path][?query][#fragment].
// The fragment is dropped: it never goes on the wire.
struct URL {
  std::string scheme;    // lower case
  std::string userinfo;  // "user" or "user:password", "" when none; never shown
  std::string host;      // as written; an IPv6 literal without its brackets
  int port = 0;          // the port written, else the scheme's (80 for http and ws, 443 for https and wss), else 0
  std::string path;      // "" or beginning with "/"
  std::string query;     // without its "?"
  bool hasQuery = false;

  // `host` as it stands in a URL: an IPv6 literal in brackets.
  std::string hostText() const;
  // "host:port", an IPv6 host in brackets.
  std::string hostPort() const;
  // "scheme://host[:port]" in lower case, the port only when it is not the scheme's own.
  std::string origin() const;
  // What a request line asks for: the path ("/" when empty) and "?query".
  std::string target() const;
  // The URL without its user part: origin, path and query.
  std::string text() const;
};

// The port a scheme uses when a URL names none: 80 for http and ws, 443 for
// https and wss, 0 for any other.
int defaultPort(const std::string& scheme);

// Why a text is not a URL.
enum class URLFault { None, BlankOrControl, NotAURL, NoHost, BadHost, BadPort };

// `text` taken apart as an absolute URL. Fails, saying why, on text without
// "scheme://", on blanks or control characters anywhere, on an empty host
// or one with characters no host name or address has, on an IPv6 literal
// without its closing "]", and on a port that is not a number in 1-65535.
// `fault`, when given, is set to the kind of failure (None on success).
Result<URL> parseURL(std::string_view text, URLFault* fault = nullptr);

// `location`, the target of a redirect, read against `base` as browsers read
// a relative reference ("/x", "x", "//host/x", "?q"). Fails as `parseURL`.
Result<URL> resolveURL(const URL& base, std::string_view location);

// Where the password of the user part of address `text`
// ("scheme://user:PASSWORD@host/...") stands; `start` is npos when there is
// none.
struct PasswordSpan {
  size_t start = std::string::npos;
  size_t size = 0;
};
PasswordSpan passwordSpan(const std::string& text);

// Address `text` with the password of its user part replaced by
// `password`. Text without one is returned as it is.
std::string withPassword(const std::string& text, const std::string& password);

// `text` with the password of its user part replaced by "***", so that an
// address can be shown in an error. Text without a user part is returned
// as it is.
std::string maskUserinfo(const std::string& text);

// Where a request may be redirected. Neither kind follows https to http.
enum class Redirects {
  SameOrigin,  // same scheme, host and port only: the request carries a key, a token or a password
  AnyHost,     // anywhere: the request carries nothing of ours but its body
  Never,       // nowhere: a signed request is good for its own address only
};

// Whether a request to `from` may follow a redirect to `to` under `rule`:
// http or https only, never https to http, and for `SameOrigin` the same
// scheme, host (in any case) and port. URLs that do not parse may not be
// followed, nor any under `Never`.
bool mayFollow(const std::string& from, const std::string& to, Redirects rule);

// The URL that a request to `from` goes to next when it is redirected to
// `location` (absolute or relative). Fails when `rule` does not allow it:
// "redirected to another host: URL; update the panel's address".
Result<std::string> redirectTarget(const std::string& from, const std::string& location, Redirects rule);

// A host and port as dialers take them ("host:port", "[v6]:port").
struct HostPort {
  std::string host;  // an IPv6 literal without its brackets
  std::string port;  // "" when the text gives none
};

// Whether the port of a `parseHostPort` text must be there.
enum class PortRule { Required, Optional };

// `address` split into host and port: a bracketed IPv6 host, or a host with
// no colon of its own, so a second port never reaches a dialer. Fails with
// "missing port in address", "missing ']' in address", "unexpected ']' in
// address", "too many colons in address", "bad host in address" or "bad
// port in address" (not a number in 1-65535).
Result<HostPort> parseHostPort(std::string_view address, PortRule rule);

}  // namespace vantorel
