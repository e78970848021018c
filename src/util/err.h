#pragma once

#include <string>
#include <utility>

namespace vantorel {

// The outcome of an operation that can fail: nothing on success, or an error
// carrying the text that the user will read. Test it like a pointer:
// `if (Err e = call(...)) return e;`.
class [[nodiscard]] Err {
 public:
  Err() = default;
  explicit Err(std::string text) : text_(std::move(text)), failed_(true) {}

  // A peer's refusal: it answered with HTTP status `status` (300 or more).
  static Err refusal(std::string text, long status) {
    Err err(std::move(text));
    err.status_ = status;
    return err;
  }
  // No answer was read: the request was not sent, the peer could not be
  // reached, or the exchange broke off (a stall, an answer past its limit,
  // endless redirects).
  static Err unanswered(std::string text) {
    Err err(std::move(text));
    err.unanswered_ = true;
    return err;
  }

  explicit operator bool() const { return failed_; }
  const std::string& text() const { return text_; }
  // The HTTP status of a refusal, 0 for every other error and for success.
  long status() const { return status_; }
  // True when the error is that no answer was read.
  bool unanswered() const { return unanswered_; }

  // This error with every occurrence of `secret` in its text written as
  // "***": for peers that quote back what they were given.
  Err redacted(const std::string& secret) const {
    Err err = *this;
    if (secret.empty())
      return err;
    for (size_t at = err.text_.find(secret); at != std::string::npos; at = err.text_.find(secret, at + 3))
      err.text_.replace(at, secret.size(), "***");
    return err;
  }

  // A new error whose text is `prefix` followed by this error's text, the
  // way "compose.update: %w" wraps a cause; the cause's kind is kept.
  Err wrap(const std::string& prefix) const {
    Err err = *this;
    err.text_ = prefix + text_;
    return err;
  }

 private:
  std::string text_;
  bool failed_ = false;
  long status_ = 0;
  bool unanswered_ = false;
};

// A value, or the error that kept it from being made (the value is then
// default-made). Read it as `auto [value, err] = f();`.
template <typename T>
struct [[nodiscard]] Result {
  T value{};
  Err err;
};

// The fatal stop: thrown by `die` and caught once at the entry. Only the
// command layer and the entry stop the process; lower layers return errors.
struct Fatal {
  std::string message;
};

// Stop the process at once with "error: `message`" on standard error and
// status 1. Nothing is flushed.
[[noreturn]] inline void die(const std::string& message) {
  throw Fatal{message};
}

}  // namespace vantorel
