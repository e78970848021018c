#pragma once

#include <string>
#include <utility>

namespace vantorel {

// What kind of failure an error is: what a caller asks to decide what to do
// next, never the error's text.
enum class Failure {
  None,              // no failure: success
  Local,             // found here: a file, the input, a check, a rule of the tool
  Refused,           // a peer answered with an HTTP status of 300 or more
  Unanswered,        // no answer was read from a peer
  Undecodable,       // a peer answered, but not in a form that can be read
  DeploymentFailed,  // a deployment ran and ended in failure
  Interrupted,       // Ctrl-C or SIGTERM ended it (util/interrupt)
};

// The outcome of an operation that can fail: nothing on success, or an error
// carrying the text that the user will read, its kind and the data of that
// kind. Test it like a pointer: `if (Err e = call(...)) return e;`.
class [[nodiscard]] Err {
 public:
  Err() = default;
  // A failure of kind `Failure::Local`.
  explicit Err(std::string text) : text_(std::move(text)), kind_(Failure::Local) {}

  // A peer's refusal: it answered with HTTP status `status` (300 or more).
  static Err refusal(std::string text, long status) {
    Err err(std::move(text));
    err.kind_ = Failure::Refused;
    err.status_ = status;
    return err;
  }
  // No answer was read: the request was not sent, the peer could not be
  // reached, or the exchange broke off (a stall, an answer past its limit,
  // endless redirects).
  static Err unanswered(std::string text) {
    Err err(std::move(text));
    err.kind_ = Failure::Unanswered;
    return err;
  }
  // An answer came that cannot be decoded or is not of the form asked for.
  static Err undecodable(std::string text) {
    Err err(std::move(text));
    err.kind_ = Failure::Undecodable;
    return err;
  }
  // Deployment `id` ended in failure.
  static Err deploymentFailed(std::string text, std::string id) {
    Err err(std::move(text));
    err.kind_ = Failure::DeploymentFailed;
    err.deploymentID_ = std::move(id);
    return err;
  }

  // Ctrl-C or SIGTERM ended the step: `text` says "interrupted" and what
  // goes on without it. The run exits with `kInterruptedStatus`.
  static Err interrupted(std::string text) {
    Err err(std::move(text));
    err.kind_ = Failure::Interrupted;
    return err;
  }

  explicit operator bool() const { return kind_ != Failure::None; }
  const std::string& text() const { return text_; }
  Failure kind() const { return kind_; }
  // The HTTP status of a refusal, 0 for every other error and for success.
  long status() const { return status_; }
  // True when the error is that no answer was read.
  bool unanswered() const { return kind_ == Failure::Unanswered; }
  // The id of the failed deployment, "" for every other error.
  const std::string& deploymentID() const { return deploymentID_; }

  // This error, of the same kind and data, with the text `text`.
  Err withText(std::string text) const {
    Err err = *this;
    err.text_ = std::move(text);
    return err;
  }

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
  Err wrap(const std::string& prefix) const { return withText(prefix + text_); }

 private:
  std::string text_;
  Failure kind_ = Failure::None;
  long status_ = 0;
  std::string deploymentID_;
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
  int status = 1;  // the exit status
};

// Stop the process at once with "error: `message`" on standard error and
// status 1. Nothing is flushed.
[[noreturn]] inline void die(const std::string& message) {
  throw Fatal{message};
}

}  // namespace vantorel
