#include "net/notify.h"

#include <cstdlib>

#include "core/api_client.h"
#include "core/json_writer.h"

std::string telegramAPI() {
  const char* setting = std::getenv("VANTOREL_TELEGRAM_API");
  std::string base = setting && *setting ? setting : "https://api.telegram.org";
  return baseURL(base);
}

namespace {

// `text` safe as one path segment: unreserved characters and ":" (bot
// tokens hold one) stay, everything else is percent-encoded, so a token
// cannot reach another path or add a query.
std::string pathSegment(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == ':') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

void toWebhook(const std::string& url, const std::string& message) {
  Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {"Content-Type: application/json"};
  // Receivers differ in which member they read (Discord "content", Slack
  // "text"), so both carry the message; sorted order is content, text.
  request.body = writeJSON(json{{"content", message}, {"text", message}});
  request.hasBody = true;
  // The receiver may move; the request carries nothing but the message.
  request.redirects = Redirects::AnyHost;
  send(request);
}

void toTelegram(const std::string& target, const std::string& message) {
  size_t at = target.find('@');
  if (at == std::string::npos)
    return;
  Request request;
  request.method = "POST";
  request.url = telegramAPI() + "/bot" + pathSegment(target.substr(0, at)) + "/sendMessage";
  request.headers = {"Content-Type: application/x-www-form-urlencoded"};
  request.body = "chat_id=" + formEncode(target.substr(at + 1)) + "&text=" + formEncode(message);
  request.hasBody = true;
  // The bot token is in the path: redirects stay on the API's own address.
  request.redirects = Redirects::SameOrigin;
  send(request);
}

}  // namespace

void notify(const F& f, const std::string& message) {
  std::string webhook = f.s("webhook");
  if (!webhook.empty())
    toWebhook(webhook, message);
  toTelegram(f.s("telegram"), message);
}
