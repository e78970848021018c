#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// A tRPC subscription of the panel over its "/drawer-logs" WebSocket: the
// key goes in the upgrade's x-api-key header, the client asks with one
// message ({"id":1,"jsonrpc":"2.0","method":"subscription","params":{"path":
// PATH,"input":{"json":INPUT}}}, the input wrapped as superjson wraps it)
// and the panel answers with messages of that id: "started", each value as
// "data" (wrapped the same way), then "stopped", or an error instead.

// The message that starts subscription `id` of procedure `path` with
// `input`.
std::string subscriptionStart(int id, const std::string& path, const nlohmann::json& input);

// One message of the panel on a subscription stream, read.
struct SubscriptionMessage {
  enum class Kind {
    Started,  // the procedure runs
    Data,     // one value: `data`
    Error,    // the procedure failed or was refused: `error`, `code`
    Stopped,  // the procedure has no more values
    Ping,     // a keep-alive text ("PING" or "PONG"), nothing to act on
  };
  Kind kind = Kind::Ping;
  nlohmann::json id;         // the id it answers (null for an error of the connection)
  nlohmann::json data;       // Data: the value, unwrapped
  std::string error;         // Error: the panel's message
  std::string code;          // Error: the name of its code ("NOT_FOUND"), "" when it gives none
};

// Read `text`, one message of the panel. Anything that is not one of the
// kinds above (not JSON, a result of another type, a request to reconnect)
// is an error saying what came.
Result<SubscriptionMessage> readSubscriptionMessage(const std::string& text);

// How a subscription ended, when the stream itself did not fail.
struct SubscriptionEnd {
  enum class Kind {
    Stopped,      // the panel said it has no more values
    EndedHere,    // `data` asked to end it
    Closed,       // the panel closed the stream without saying why
    NoProcedure,  // the panel's error NOT_FOUND: it has no such procedure (an older panel)
    Refused,      // the panel's error of any other code: the procedure failed or refused
    Interrupted,  // Ctrl-C came (`interrupted()`): the stream was closed from here
  };
  Kind kind = Kind::Closed;
  std::string error;  // NoProcedure, Refused: the panel's message
  std::string code;   // NoProcedure, Refused: its code name, "" when none
};

// Subscribe to procedure `path` of `panel` with `input` and hand every
// value to `data` until it returns true, the panel stops the subscription,
// sends an error or closes the stream, or an interrupt comes (under an
// `InterruptScope`; what the procedure does on the panel goes on). Fails when the upgrade is refused,
// the stream breaks, or a message cannot be read (the error names the
// path, never the key).
Result<SubscriptionEnd> subscribe(const Panel& panel, const std::string& path, const nlohmann::json& input,
                                  const std::function<bool(const nlohmann::json&)>& data);

}  // namespace vantorel
