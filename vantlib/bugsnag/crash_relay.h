#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vantlib/base/writer.h"

// The monitor's copy of the application's standard error, holding back what may be a crash.
namespace vantlib::bugsnag {

// Text from a crash marker on is held back. Input arriving within `wait` of the marker is
// held back with it; input arriving later shows there was no crash: the marker is let out and
// the rest is scanned again from the start.
class HoldBack {
 public:
  using Clock = std::chrono::steady_clock;
  explicit HoldBack(Clock::duration wait = std::chrono::milliseconds(300)) : wait_(wait) {}

  // One piece of input that arrived at `now`; returns the text to copy out at once.
  std::string Feed(std::string_view input, Clock::time_point now);
  // The text held back so far: the crash text once the input has ended.
  const std::string& held() const { return held_; }

 private:
  std::string Scan(std::string_view text, Clock::time_point now);

  Clock::duration wait_;
  std::string held_;
  size_t markerSize_ = 0;
  std::optional<Clock::time_point> deadline_;
};

// Copies `inFd` to `out` until end of input, holding back crash text; returns the text held
// back at the end (empty when there was no crash). `now` is read once per piece of input.
std::string RelayWithHoldBack(int inFd, Writer& out,
                              const std::function<HoldBack::Clock::time_point()>& now = HoldBack::Clock::now);

}  // namespace vantlib::bugsnag
