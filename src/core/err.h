#pragma once

#include <string>
#include <utility>

// The outcome of an operation that can fail: nothing on success, or an error
// carrying the text that the user will read. Test it like a pointer:
// `if (Err e = call(...)) return e;`.
class Err {
 public:
  Err() = default;
  explicit Err(std::string text) : text_(std::move(text)), failed_(true) {}

  explicit operator bool() const { return failed_; }
  const std::string& text() const { return text_; }

  // Return a new error whose text is `prefix` followed by this error's text,
  // the way "compose.update: %w" wraps a cause.
  Err wrap(const std::string& prefix) const { return Err(prefix + text_); }

 private:
  std::string text_;
  bool failed_ = false;
};

// The fatal stop: thrown by `die` and caught once at the entry.
struct Fatal {
  std::string message;
};
