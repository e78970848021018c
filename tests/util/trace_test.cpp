// What a --debug line shows of a URL.
#include "util/trace.h"

#include <gtest/gtest.h>

namespace {

using vantorel::Shown;
using vantorel::traceableURL;

// The host stays readable, user information becomes ***, and query values are masked by the name
// of their parameter. A masked name without a value, like password, gains =***, and the fragment
// is dropped.
TEST(TraceableURL, MasksEverySecretPart) {
  struct Case {
    std::string url;
    Shown shown;
    std::string want;
    std::vector<std::string> secrets = {};  // the parts the caller marks secret
  };
  const std::vector<Case> cases = {
      {"https://p.example.com/api/project.all", Shown::Masked, "https://p.example.com/api/project.all"},
      {"http://127.0.0.1:9/api/compose.one?composeId=c1", Shown::Masked,
       "http://127.0.0.1:9/api/compose.one?composeId=c1"},
      {"https://user:pw@p.example.com/x", Shown::Masked, "https://***@p.example.com/x"},
      {"https://api.telegram.org/bot123:ABC/sendMessage", Shown::Masked, "https://api.telegram.org/bot***/sendMessage",
       {"123:ABC"}},
      {"https://api.telegram.org/bot123%3AABC/sendMessage", Shown::Masked,
       "https://api.telegram.org/bot***/sendMessage", {"123%3AABC"}},
      // Only what the caller names is a secret; the path itself tells nothing.
      {"https://api.telegram.org/bot123:ABC/sendMessage", Shown::Masked,
       "https://api.telegram.org/bot123:ABC/sendMessage"},
      {"https://h/a/T0K/b/T0K?q=T0K", Shown::Masked, "https://h/a/***/b/***?q=T0K", {"T0K", ""}},
      {"https://s3/b/k?X-Amz-Signature=ab&X-Amz-Credential=AK%2F1&X-Amz-Security-Token=t&partNumber=2", Shown::Masked,
       "https://s3/b/k?X-Amz-Signature=***&X-Amz-Credential=***&X-Amz-Security-Token=***&partNumber=2"},
      {"http://s3/b?list-type=2&continuation-token=abc&prefix=db%2F", Shown::Masked,
       "http://s3/b?list-type=2&continuation-token=***&prefix=db%2F"},
      {"https://h/?apikey=1&password&x=1#frag", Shown::Masked, "https://h/?apikey=***&password=***&x=1"},
      {"https://hooks.example.com/services/T1/B2/SECRET", Shown::OriginOnly, "https://hooks.example.com/***"},
      {"https://hooks.example.com", Shown::OriginOnly, "https://hooks.example.com"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(traceableURL(c.url, c.shown, c.secrets), c.want) << c.url;
}

}  // namespace
