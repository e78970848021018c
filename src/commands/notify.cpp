#include "commands/notify.h"

#include <nlohmann/json.hpp>

#include "http/client.h"
#include "util/encoding.h"
#include "util/env.h"
#include "util/json_writer.h"

namespace vantorel {

using nlohmann::json;

std::string telegramAPI() {
  std::string base = envText("VANTOREL_TELEGRAM_API");
  return baseURL(base.empty() ? "https://api.telegram.org" : base);
}

namespace {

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
  // Chat services put the receiver's secret in the path (Slack, Discord).
  request.traced = Shown::OriginOnly;
  (void)send(request);
}

void toTelegram(const std::string& target, const std::string& message) {
  size_t at = target.find('@');
  if (at == std::string::npos)
    return;
  Request request;
  request.method = "POST";
  const std::string token = percentEncode(target.substr(0, at), ":");
  request.url = telegramAPI() + "/bot" + token + "/sendMessage";
  request.headers = {"Content-Type: application/x-www-form-urlencoded"};
  request.body = "chat_id=" + formEncode(target.substr(at + 1)) + "&text=" + formEncode(message);
  request.hasBody = true;
  // The bot token is in the path: redirects stay on the API's own address.
  request.redirects = Redirects::SameOrigin;
  request.tracedSecrets = {token};
  (void)send(request);
}

}  // namespace

void notify(const std::string& webhook, const std::string& telegram, const std::string& message) {
  if (!webhook.empty())
    toWebhook(webhook, message);
  toTelegram(telegram, message);
}

}  // namespace vantorel
