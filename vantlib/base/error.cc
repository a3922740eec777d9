/*
 * Implements errors as shared, immutable nodes linked from each wrapper to its cause. Copying an
 * error or wrapping it shares the nodes, which is why comparing node addresses is enough to
 * recognise a sentinel. Questions about a chain walk it from the outermost node inwards.
 */
#include "vantlib/base/error.h"

#include <cerrno>
#include <cstring>

#include "vantlib/base/ascii.h"

namespace vantlib {

Error Error::New(std::string message) {
  return Error(std::make_shared<const Data>(Data{std::move(message), nullptr, 0}));
}

Error Error::Sentinel(std::string message) { return New(std::move(message)); }

Error Error::FromErrno(int code) {
  return Error(std::make_shared<const Data>(Data{SystemErrorText(code), nullptr, code}));
}

Error Error::Wrap(std::string message, const Error& cause) {
  // The wrapper's own code is 0, so SystemCode passes over it to the cause. Wrapping "no error"
  // gives an error without a cause.
  return Error(std::make_shared<const Data>(Data{std::move(message), cause.data_, 0}));
}

Error Error::Wrapf(std::string_view prefix, const Error& cause) {
  return Wrap(std::string(prefix) + cause.message(), cause);
}

const std::string& Error::message() const {
  // The function returns a reference, so the empty text must outlive the call.
  static const std::string empty;
  return data_ ? data_->message : empty;
}

Error Error::cause() const { return data_ ? Error(data_->cause) : Error(); }

bool Error::Is(const Error& target) const {
  // "No error" as the target matches only "no error", never the end of a chain.
  if (!target.data_) return !data_;
  for (const Data* d = data_.get(); d != nullptr; d = d->cause.get()) {
    if (d == target.data_.get()) return true;
  }
  return false;
}

int Error::SystemCode() const {
  for (const Data* d = data_.get(); d != nullptr; d = d->cause.get()) {
    // The outermost code wins when several nodes carry one.
    if (d->system_code != 0) return d->system_code;
  }
  return 0;
}

bool Error::IsNotExist() const { return SystemCode() == ENOENT; }

std::string SystemErrorText(int code) {
  // A local buffer with strerror_r keeps concurrent calls apart, where strerror may share one
  // buffer.
  char buffer[256];
  // GNU strerror_r returns the text; the XSI form fills the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  std::string text = strerror_r(code, buffer, sizeof buffer);
#else
  std::string text = strerror_r(code, buffer, sizeof buffer) == 0 ? buffer : "unknown error";
#endif
  return ascii::LowerFirst(std::move(text));
}

}  // namespace vantlib
