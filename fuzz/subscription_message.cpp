// Messages of a panel's subscription stream, read as restores read them:
// each is one kind or an error, never a crash, and what an error quotes is
// safe for a terminal.

#include "panel/subscription.h"
#include "fuzz_input.h"

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::text(data, size);
  auto [message, err] = readSubscriptionMessage(text);
  if (err) {
    for (unsigned char c : err.text())
      fuzz::check((c >= 0x20 || c == '\t' || c == '\n') && c != 0x7f,
                  "the error about a message holds no control character");
    return 0;
  }
  if (message.kind == SubscriptionMessage::Kind::Error)
    fuzz::check(!message.error.empty(), "an error message always has words");
  else
    fuzz::check(message.error.empty() && message.code.empty(), "only an error carries a message and code");
  return 0;
}
