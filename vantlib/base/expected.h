#pragma once

#include <utility>

#include "vantlib/base/error.h"

namespace vantlib {

// What an operation produced, or the error that stopped it. Where an operation also hands
// back what it got before failing (a partial list), its contract says so; otherwise `value`
// is the default when `err` is set.
template <typename T>
struct [[nodiscard]] Expected {
  T value{};
  Error err;

  Expected() = default;
  Expected(T produced) : value(std::move(produced)) {}  // NOLINT: implicit, like a return value
  Expected(Error failure) : err(std::move(failure)) {}  // NOLINT: implicit, like a return value
  Expected(T produced, Error failure) : value(std::move(produced)), err(std::move(failure)) {}

  explicit operator bool() const { return err.ok(); }
};

}  // namespace vantlib
