/*
 * Carries one tRPC subscription from its opening message to its end. The start message goes out as
 * the stream's greeting, and each text that comes back is first turned into a typed message, then
 * acted on by the handlers inside the subscribe call. Those handlers share a flag that marks the
 * end, the ending to report and an error for unreadable messages; once the flag is set, later
 * texts are ignored. An ending the panel states is a normal result, while a broken stream or
 * unreadable message is an error.
 */
#include "panel/subscription.h"

#include <atomic>

#include "http/websocket.h"
#include "panel/api_client.h"
#include "util/interrupt.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The one subscription a stream carries.
constexpr int kSubscriptionId = 1;

// A value as superjson wraps it ({"json": VALUE, "meta": ...}) unwrapped;
// a value without the wrapping as it is.
json unwrapped(const json& value) {
  // The "meta" beside "json" is dropped, so {"json": 5, "meta": {}} gives 5, and a plain 5 stays
  // 5.
  if (value.is_object() && value.contains("json"))
    return value.at("json");
  return value;
}

// The first part of `text`, for an error that quotes what came.
std::string excerpt(const std::string& text) {
  const size_t most = 200;
  return visible(text.size() > most ? text.substr(0, most) + "..." : text);
}

Err protocolError(const std::string& what, const std::string& text) {
  return Err::undecodable("the panel's subscription stream sent " + what + ": " + excerpt(text));
}

}  // namespace

std::string subscriptionStart(int id, const std::string& path, const json& input) {
  const json message = {{"id", id},
                        {"jsonrpc", "2.0"},
                        {"method", "subscription"},
                        {"params", {{"path", path}, {"input", {{"json", input}}}}}};
  return message.dump();
}

Result<SubscriptionMessage> readSubscriptionMessage(const std::string& text) {
  SubscriptionMessage message;
  // Keep-alives are bare words, not JSON, so they must be caught before the parse; the message
  // already has kind Ping by default.
  if (text == "PING" || text == "PONG")
    return {message, Err()};
  // With false as the third argument a syntax error gives a discarded value instead of an
  // exception.
  const json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object())
    return {message, protocolError("a message that is not a JSON object", text)};
  message.id = member(parsed, "id");
  if (str(member(parsed, "method")) == "reconnect")
    return {message, protocolError("a request to reconnect (the panel is restarting)", text)};
  // An error is looked for before a result, and may come wrapped or plain.
  if (parsed.contains("error")) {
    const json error = unwrapped(parsed.at("error"));
    message.kind = SubscriptionMessage::Kind::Error;
    message.error = str(member(error, "message"));
    message.code = str(member(member(error, "data"), "code"));
    if (message.error.empty())
      message.error = "no message given";
    return {message, Err()};
  }
  const json result = member(parsed, "result");
  const std::string type = str(member(result, "type"));
  if (type == "started") {
    message.kind = SubscriptionMessage::Kind::Started;
  } else if (type == "data") {
    message.kind = SubscriptionMessage::Kind::Data;
    message.data = unwrapped(member(result, "data"));
  } else if (type == "stopped") {
    message.kind = SubscriptionMessage::Kind::Stopped;
  } else {
    return {message, protocolError("a message that is neither a result nor an error", text)};
  }
  return {message, Err()};
}

Result<SubscriptionEnd> subscribe(const Panel& panel, const std::string& path, const json& input,
                                  const std::function<bool(const json&)>& data) {
  SubscriptionEnd ending;
  Err broken;
  std::atomic<bool> over{false};
  // Ends the subscription as `kind`; when nothing ends it, the panel closed
  // it (`Closed`).
  auto endAs = [&](SubscriptionEnd::Kind kind) {
    ending.kind = kind;
    over = true;
  };
  StreamHandlers handlers;
  handlers.greeting = {subscriptionStart(kSubscriptionId, path, input)};
  handlers.stop = &over;
  handlers.giveUp = [&] {
    // The check of the flag keeps a late Ctrl-C from replacing an ending already recorded.
    if (interrupted() && !over.load())
      endAs(SubscriptionEnd::Kind::Interrupted);
    return over.load();
  };
  handlers.text = [&](const std::string& text) {
    if (over.load())
      return;  // what comes after the end is not read
    auto read = readSubscriptionMessage(text);
    const SubscriptionMessage& message = read.value;
    using Kind = SubscriptionMessage::Kind;
    // A null id passes, since an error of the connection answers no request. Numbers compare by
    // value: 1 matches, 2 or the string "1" does not.
    if (!read.err && message.kind != Kind::Ping && !message.id.is_null() && message.id != json(kSubscriptionId))
      read.err = protocolError("a message of another subscription", text);
    if (read.err) {
      broken = read.err;
      // Set directly, not through endAs: the ending's kind means nothing here, as the error is
      // what the caller gets.
      over = true;
      return;
    }
    switch (message.kind) {
      case Kind::Started:
      case Kind::Ping:
        break;
      case Kind::Data:
        if (data(message.data))
          endAs(SubscriptionEnd::Kind::EndedHere);
        break;
      case Kind::Error:
        // With code "NOT_FOUND" the kind is NoProcedure; any other code, an empty one included,
        // gives Refused.
        endAs(message.code == "NOT_FOUND" ? SubscriptionEnd::Kind::NoProcedure : SubscriptionEnd::Kind::Refused);
        ending.error = message.error;
        ending.code = message.code;
        break;
      case Kind::Stopped:
        endAs(SubscriptionEnd::Kind::Stopped);
        break;
    }
  };
  auto streamed = listen(streamRequest(panel, "/drawer-logs"), handlers);
  // A failure of the stream itself is reported ahead of an unreadable message.
  if (streamed.err)
    return {ending, streamed.err.redacted(panel.APIKey)};
  if (broken)
    return {ending, broken.redacted(panel.APIKey)};
  return {ending, Err()};
}

}  // namespace vantorel
