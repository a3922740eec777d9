#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vantlib/base/writer.h"

// The monitor's copy of the application's standard error, holding back what may be a crash.
namespace vantlib::crash {

// Text from a crash marker at the start of a line on is held back. Input arriving within
// `wait` of the marker is held back with it; input arriving later shows there was no crash:
// the marker is let out and the rest is scanned again. A marker inside a line is plain text.
// The end of a piece that may be the first part of a marker at a line start waits for the
// next piece, since a read can split the application's writes anywhere.
class HoldBack {
 public:
  using Clock = std::chrono::steady_clock;
  explicit HoldBack(Clock::duration wait = std::chrono::milliseconds(300)) : wait_(wait) {}

  // One piece of input that arrived at `now`; returns the text to copy out at once.
  std::string Feed(std::string_view input, Clock::time_point now);
  // At the end of input: the plain text still kept back (a line start that only looked like
  // the beginning of a marker).
  std::string Flush();
  // The text held back from a marker on: the crash text once the input has ended.
  const std::string& held() const { return held_; }

 private:
  std::string Scan(std::string_view text, Clock::time_point now);

  Clock::duration wait_;
  std::string held_;
  size_t marker_size_ = 0;
  std::optional<Clock::time_point> deadline_;
  std::string partial_;    // a line start that may grow into a marker
  bool at_line_start_ = true;  // where the next scanned text begins
};

// Copies `in_fd` to `out` until end of input, holding back crash text; returns the text held
// back at the end (empty when there was no crash). `now` is read once per piece of input.
std::string RelayWithHoldBack(int in_fd, Writer& out,
                              const std::function<HoldBack::Clock::time_point()>& now = HoldBack::Clock::now);

}  // namespace vantlib::crash
