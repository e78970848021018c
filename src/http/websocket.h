#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "http/transfer.h"
#include "util/err.h"

namespace vantorel {

// A stream of text messages read over WebSocket, under the rules of the
// HTTP client: the upgrade is a GET of `Request::url` (http or https, sent
// as ws or wss) with `Request::headers` (a header holding a control
// character stops it before anything is sent), TLS verified against the
// certificate authorities that libcurl trusts (its built-in bundle and
// folder) with the host name checked and sent by SNI, `connectTimeout()`
// for each connection set-up, `requestTimeout()` for
// the upgrade exchange, and redirects of the upgrade followed only as
// `Request::redirects` allows (at most `kMaxRedirects`).

// The largest message a stream takes; a larger one fails the stream (log
// chunks and subscription messages are far smaller).
constexpr size_t kStreamMessageMax = size_t(4) << 20;

// What a stream hands its reader and asks it.
struct StreamHandlers {
  // Text messages sent, in order, as soon as the stream is open (a
  // subscription's request); the first message is awaited only after.
  std::vector<std::string> greeting;
  // Each message's payload as it arrives.
  std::function<void(const std::string&)> text;
  // Asked after `idle` has passed with nothing from the peer, not even a
  // piece of a message (and again after each further `idle`); true ends the
  // stream. Absent: idleness never ends it.
  std::function<bool()> idleDone;
  std::chrono::milliseconds idle{1500};
  // Before the first message the peer may still be setting up: the first
  // idle moment comes only after this long.
  std::chrono::milliseconds firstIdle{1500};
  // Asked on a steady tick (about every 50 ms), while messages flow too;
  // true ends the stream as `idleDone` does (a deadline). Absent: never.
  std::function<bool()> giveUp;
  // Set from elsewhere (a signal handler, another thread) to end the stream;
  // every wait, from the connection on, looks at it.
  const std::atomic<bool>* stop = nullptr;
};

// How a stream ended.
struct StreamEnd {
  bool closedByPeer = false;  // the peer closed it (a close frame came)
  int closeCode = 0;          // the peer's close code, 0 when it gave none
  std::string closeReason;
  size_t messages = 0;        // messages received
};

// Open the WebSocket at `request.url`, hand every message to `handlers.text`
// and return when the peer closes the stream, when `idleDone`, `giveUp` or
// `stop` says so (then it is closed from here), or on failure: a refused
// upgrade ("CODE REASON: body", a refusal), a connection that breaks or
// stays silent past `requestTimeout()` even to pings, a peer that breaks the
// WebSocket protocol (at once, whatever the peer does next), a message above
// `kStreamMessageMax`, no file descriptor left, a redirect that may not be
// followed (worded as `exchange` does). Errors name the URL (its password
// masked), never a header value.
Result<StreamEnd> listen(const Request& request, const StreamHandlers& handlers);

}  // namespace vantorel
