/*
 * Takes URLs and host:port addresses apart, joins the pieces again, and decides where a redirect
 * may lead. Text goes through `parseURL` into `takeApart`, which leaves host and port to
 * `splitAddress`, the same splitter `parseHostPort` uses. `resolveURL` turns a relative location
 * into full URL text and parses that again, so a resolved address passes the same checks as a
 * typed one. `redirectTarget` joins that step with the policy in `mayFollow`. The password
 * functions at the end search the raw text instead, so they also work on text that does not parse.
 */
#include "http/url.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "util/text.h"

namespace vantorel {

namespace {

bool blankOrControl(char c) {
  // Without the cast, a platform with signed `char` would see bytes from 0x80 up as negative, and
  // so as controls.
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7f;
}

bool validScheme(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0])))
    return false;
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// A host name or IPv4 address: letters, digits and . - _ ~ only.
bool validName(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '~';
  });
}

// What stands between the brackets of an IPv6 literal.
bool validIPv6(std::string_view host) {
  return host.find(':') != std::string_view::npos && std::all_of(host.begin(), host.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
         });
}

// `text` as a port number in 1-65535, 0 when it is not one.
int portNumber(std::string_view text) {
  // Five digits at most keep `std::stoi` within range, so it cannot throw. "00080" is 80, "000080"
  // is refused for its length, and "0" gives the same 0 as a failure.
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return 0;
  const int number = std::stoi(std::string(text));
  return number <= 65535 ? number : 0;
}

// `path` without its "." and ".." segments, as a relative reference's path
// is read.
std::string withoutDotSegments(const std::string& path) {
  std::vector<std::string> kept;
  // Starts behind the leading slash, which `path` must have. "/a/b/../c" keeps a and b, drops b at
  // "..", then adds c: "/a/c".
  size_t start = 1;
  bool endsInFolder = false;
  // `<=` lets a trailing slash yield one last empty segment, so "/a/" keeps its slash. Empty
  // segments inside, as in "/a//b", stay too.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    endsInFolder = segment == "." || segment == "..";
    if (segment == "..") {
      // A ".." above the root is ignored: "/../x" becomes "/x".
      if (!kept.empty())
        kept.pop_back();
    } else if (segment != ".") {
      kept.push_back(segment);
    }
    if (slash == std::string::npos)
      break;
    start = slash + 1;
  }
  std::string out;
  for (const auto& segment : kept)
    out += "/" + segment;
  // A final "." or ".." names a folder, so "/a/b/.." becomes "/a/" and not "/a".
  if (endsInFolder || out.empty())
    out += "/";
  return out;
}

// Why an address does not split into host and port.
enum class AddressFault { None, MissingBracket, UnexpectedBracket, BadHost, TooManyColons, MissingPort, BadPort };

// `address` split into `out` as `parseHostPort` splits it.
AddressFault splitAddress(std::string_view address, PortRule rule, HostPort& out) {
  // `rest` is what follows the host: empty, or the port with its colon. After a fault `out` may be
  // half filled, so callers must not use it then.
  std::string_view rest;
  if (!address.empty() && address[0] == '[') {
    const size_t close = address.find(']');
    if (close == std::string_view::npos)
      return AddressFault::MissingBracket;
    out.host = std::string(address.substr(1, close - 1));
    rest = address.substr(close + 1);
    if (!rest.empty() && rest[0] != ':')
      return AddressFault::UnexpectedBracket;
    if (!validIPv6(out.host))
      return AddressFault::BadHost;
  } else {
    const size_t colon = address.find(':');
    out.host = std::string(address.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : address.substr(colon);
    // Checked before the host, so a bare "::1" is reported for its colons and not for the empty
    // host before them.
    if (rest.find(':', 1) != std::string_view::npos)
      return AddressFault::TooManyColons;
    if (!validName(out.host))
      return AddressFault::BadHost;
  }
  // Empty only when no colon was written. "host:" goes on with an empty port and is a `BadPort`
  // even where the port is optional.
  if (rest.empty())
    return rule == PortRule::Required ? AddressFault::MissingPort : AddressFault::None;
  out.port = std::string(rest.substr(1));
  return portNumber(out.port) == 0 ? AddressFault::BadPort : AddressFault::None;
}

std::string addressFaultText(AddressFault fault) {
  switch (fault) {
    case AddressFault::None: return "";
    case AddressFault::MissingBracket: return "missing ']' in address";
    case AddressFault::UnexpectedBracket: return "unexpected ']' in address";
    case AddressFault::BadHost: return "bad host in address";
    case AddressFault::TooManyColons: return "too many colons in address";
    case AddressFault::MissingPort: return "missing port in address";
    case AddressFault::BadPort: return "bad port in address";
  }
  return "";
}

// `text` taken apart into `url`; `authority` is left holding the host part
// as written, for the message of a bad host.
URLFault takeApart(std::string_view text, URL& url, std::string_view& authority) {
  // Checked over the whole text first, so no part taken from it can hold a CR, LF or space.
  if (std::any_of(text.begin(), text.end(), blankOrControl))
    return URLFault::BlankOrControl;
  const size_t separator = text.find("://");
  if (separator == std::string_view::npos || !validScheme(text.substr(0, separator)))
    return URLFault::NotAURL;
  url.scheme = lower(text.substr(0, separator));
  std::string_view rest = text.substr(separator + 3);
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos)
    rest = rest.substr(0, hash);
  const size_t authorityEnd = rest.find_first_of("/?");
  authority = rest.substr(0, authorityEnd);
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  // The last '@' ends the userinfo, so "u:p@x@host" has the host "host". Cutting it from
  // `authority` also keeps the password out of the bad host message.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  if (authority.empty() || authority[0] == ':')
    return URLFault::NoHost;
  HostPort hostPort;
  if (const AddressFault fault = splitAddress(authority, PortRule::Optional, hostPort); fault != AddressFault::None)
    return fault == AddressFault::BadPort ? URLFault::BadPort : URLFault::BadHost;
  url.host = hostPort.host;
  // A scheme without a known default gets port 0, which a written port can never be.
  url.port = hostPort.port.empty() ? defaultPort(url.scheme) : portNumber(hostPort.port);
  const size_t question = rest.find('?');
  url.path = std::string(rest.substr(0, question));
  if (question != std::string_view::npos) {
    // Tells "/p?" from "/p": both have an empty query, but only the first is written back with its
    // '?'.
    url.hasQuery = true;
    url.query = std::string(rest.substr(question + 1));
  }
  return URLFault::None;
}

}  // namespace

int defaultPort(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws")
    return 80;
  if (scheme == "https" || scheme == "wss")
    return 443;
  return 0;
}

std::string URL::hostText() const {
  // Parsing took the brackets off an IPv6 host; without them its colons would run into the port.
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string URL::hostPort() const {
  return hostText() + ":" + std::to_string(port);
}

std::string URL::origin() const {
  std::string text = scheme + "://" + lower(hostText());
  if (port != defaultPort(scheme))
    text += ":" + std::to_string(port);
  return text;
}

std::string URL::target() const {
  return (path.empty() ? "/" : path) + (hasQuery ? "?" + query : "");
}

std::string URL::text() const {
  // Userinfo is left out, so a redirect target built from this text carries no credentials.
  std::string text = scheme + "://" + hostText();
  if (port != defaultPort(scheme))
    text += ":" + std::to_string(port);
  return text + path + (hasQuery ? "?" + query : "");
}

Result<HostPort> parseHostPort(std::string_view address, PortRule rule) {
  HostPort out;
  if (const AddressFault fault = splitAddress(address, rule, out); fault != AddressFault::None)
    return {HostPort(), Err(addressFaultText(fault))};
  return {out, Err()};
}

Result<URL> parseURL(std::string_view text, URLFault* fault) {
  URL url;
  std::string_view authority;
  const URLFault found = takeApart(text, url, authority);
  // Set on success too, to `None`, so a caller need not clear it first.
  if (fault)
    *fault = found;
  switch (found) {
    case URLFault::None: return {url, Err()};
    case URLFault::BlankOrControl: return {URL(), Err("blank or control character in URL")};
    case URLFault::NotAURL: return {URL(), Err("not a URL (scheme://host)")};
    case URLFault::NoHost: return {URL(), Err("no host in URL")};
    case URLFault::BadHost: return {URL(), Err("bad host " + quote(std::string(authority)))};
    case URLFault::BadPort: return {URL(), Err("port is not a number in 1-65535")};
  }
  return {URL(), Err("not a URL (scheme://host)")};
}

Result<URL> resolveURL(const URL& base, std::string_view location) {
  const size_t colon = location.find(':');
  if (colon != std::string_view::npos && location.find("://") == colon && validScheme(location.substr(0, colon)))
    return parseURL(location);
  const std::string authority = base.scheme + "://" + (base.userinfo.empty() ? "" : base.userinfo + "@") +
                                base.hostText() + ":" + std::to_string(base.port);
  // "//other/x" takes only the scheme from the base, not its userinfo or port.
  if (location.substr(0, 2) == "//")
    return parseURL(base.scheme + ":" + std::string(location));
  std::string reference(location.substr(0, location.find('#')));
  // An empty reference, or one that is only a fragment, means the base itself with its query.
  if (reference.empty())
    return parseURL(authority + base.target());
  if (reference[0] == '?')
    return parseURL(authority + (base.path.empty() ? "/" : base.path) + reference);
  const size_t question = reference.find('?');
  std::string path = reference.substr(0, question);
  const std::string query = question == std::string::npos ? "" : reference.substr(question);
  // `path` cannot be empty here: an empty reference and one starting with '?' have already
  // returned.
  if (path[0] != '/') {
    const std::string basePath = base.path.empty() ? "/" : base.path;
    // Replaces what follows the last slash of the base path: "/a/b" with "c" gives "/a/c".
    path = basePath.substr(0, basePath.rfind('/') + 1) + path;
  }
  return parseURL(authority + withoutDotSegments(path) + query);
}

bool mayFollow(const std::string& from, const std::string& to, Redirects rule) {
  const auto [a, aErr] = parseURL(from);
  const auto [b, bErr] = parseURL(to);
  // An address that does not parse is refused under every rule.
  if (rule == Redirects::Never || aErr || bErr || (b.scheme != "http" && b.scheme != "https"))
    return false;
  // Holds even for `AnyHost`, so a request that began encrypted is not repeated in the clear.
  if (a.scheme == "https" && b.scheme == "http")
    return false;
  // The origin includes the scheme, so going from http to https on the same host needs `AnyHost`.
  return rule == Redirects::AnyHost || a.origin() == b.origin();
}

Result<std::string> redirectTarget(const std::string& from, const std::string& location, Redirects rule) {
  auto [base, baseErr] = parseURL(from);
  // When `from` does not parse, its error stands in for the result and nothing is resolved.
  auto [next, nextErr] = baseErr ? Result<URL>{URL(), baseErr} : resolveURL(base, location);
  const std::string target = nextErr ? location : next.text();
  if (nextErr || !mayFollow(from, target, rule))
    return {"", Err("redirected to another host: " + target + "; update the panel's address")};
  return {target, Err()};
}

PasswordSpan passwordSpan(const std::string& text) {
  const size_t separator = text.find("://");
  if (separator == std::string::npos)
    return {};
  const size_t start = separator + 3;
  const size_t end = std::min(text.find_first_of("/?#", start), text.size());
  // The search runs backwards from the end of the authority and may hit an '@' before `start`,
  // which the next check discards. Taking the last one covers a password that itself holds an '@'.
  const size_t at = text.rfind('@', end - 1);
  if (at == std::string::npos || at < start)
    return {};
  const size_t colon = text.find(':', start);
  // A colon behind the '@' belongs to the port, so there is no password.
  if (colon == std::string::npos || colon > at)
    return {};
  return {colon + 1, at - colon - 1};
}

std::string withPassword(const std::string& text, const std::string& password) {
  const PasswordSpan span = passwordSpan(text);
  if (span.start == std::string::npos)
    return text;
  return text.substr(0, span.start) + password + text.substr(span.start + span.size);
}

std::string maskUserinfo(const std::string& text) {
  return withPassword(text, "***");
}

}  // namespace vantorel
