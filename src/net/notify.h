#pragma once

#include <string>

#include "core/options.h"

// Deliver `message` to the channels that `f` names, webhook first: a JSON
// post to `--webhook`, and a Telegram sendMessage form post for
// `--telegram TOKEN@CHAT` (split at the first "@"; nothing without one).
// Answers are not read and failures are dropped: a notification never
// changes what the command reports.
void notify(const F& f, const std::string& message);

// The Telegram Bot API base address: VANTOREL_TELEGRAM_API when set and not
// empty (a relay, or a local stand-in), else "https://api.telegram.org".
std::string telegramAPI();
