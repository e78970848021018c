#pragma once

#include <string>

namespace vantorel {

// Deliver `message` to the channels named, webhook first: a JSON post to
// `webhook` when it is not empty, and a Telegram sendMessage form post for
// `telegram` given as TOKEN@CHAT (split at the first "@"; nothing without
// one). Answers are not read and failures are dropped: a notification never
// changes what the command reports.
void notify(const std::string& webhook, const std::string& telegram, const std::string& message);

// The Telegram Bot API base address: VANTOREL_TELEGRAM_API when set and not
// empty (a relay, or a local stand-in), else "https://api.telegram.org".
std::string telegramAPI();

}  // namespace vantorel
