#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vantlib {

// An error value: none, or a message with an optional wrapped cause. Cheap to copy.
// Sentinels made with Error::Sentinel are recognised by identity anywhere in a cause chain;
// errors made from a system code (errno) keep that code for condition tests. A returned
// error is never dropped unseen: code that drops one says so where it does.
class [[nodiscard]] Error {
 public:
  Error() = default;  // no error

  // A new error with the given message and no cause.
  static Error New(std::string message);
  // A sentinel: a value created once, compared by identity through Is().
  static Error Sentinel(std::string message);
  // The system's error for an errno code; its message is the system text in lower case
  // first letter ("no such file or directory").
  static Error FromErrno(int code);
  // A new error with `message` (which already includes the cause's text where wanted)
  // that wraps `cause`.
  static Error Wrap(std::string message, const Error& cause);
  // Go-style "%w" convenience: message is prefix + cause.message(); wraps cause.
  static Error Wrapf(std::string_view prefix, const Error& cause);

  explicit operator bool() const { return data_ != nullptr; }
  bool ok() const { return data_ == nullptr; }

  // The message; empty when there is no error.
  const std::string& message() const;
  // The wrapped cause, or no error.
  Error cause() const;
  // True when this error, or any cause in its chain, is the same value as `target`.
  bool Is(const Error& target) const;
  // The first system code (errno) found in the chain, or 0.
  int SystemCode() const;
  // The chain holds the system's does-not-exist condition (ENOENT).
  bool IsNotExist() const;

  friend bool operator==(const Error& a, const Error& b) { return a.data_ == b.data_; }

 private:
  struct Data {
    std::string message;
    std::shared_ptr<const Data> cause;
    int system_code = 0;
  };
  explicit Error(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  std::shared_ptr<const Data> data_;
};

// The system's text for an errno code, with a lower-case first letter.
std::string SystemErrorText(int code);

}  // namespace vantlib

#include <fmt/format.h>

// Errors print as their message in formatted text.
template <>
struct fmt::formatter<vantlib::Error> : fmt::formatter<std::string_view> {
  auto format(const vantlib::Error& err, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(err.message(), ctx);
  }
};
