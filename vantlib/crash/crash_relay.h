#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vantlib/base/writer.h"
#include "vantlib/crash/crash_text_keeper.h"

// The monitor's copy of the application's standard error, holding back what may be a crash.
namespace vantlib::crash {

// Text from a crash marker at the start of a line on is held back. Input arriving within
// `wait` of the marker is held back with it; input arriving later shows there was no crash:
// the marker is let out and the rest is scanned again. A marker inside a line is plain text.
// The end of a piece that may be the first part of a marker at a line start waits for the
// next piece, since a read can split the application's writes anywhere.
//
// Held-back text is bounded: once it grows past `hold_limit`, it is let out and whatever
// follows within the wait passes at once (a marker in it is not looked for). A bounded copy
// of everything from the marker on (CrashTextKeeper) is what a report is made of.
class HoldBack {
 public:
  using Clock = std::chrono::steady_clock;
  explicit HoldBack(Clock::duration wait = std::chrono::milliseconds(300), size_t hold_limit = kMaxCrashTextBytes)
      : wait_(wait), hold_limit_(hold_limit) {}

  // One piece of input that arrived at `now`; returns the text to copy out at once.
  std::string Feed(std::string_view input, Clock::time_point now);
  // At the end of input: everything still kept back, to copy out last (a line start that only
  // looked like the beginning of a marker, or the text held back from a marker on).
  std::string Flush();
  // Once the input has ended: the copy of the crash text, bounded; empty when no marker's
  // wait was running.
  std::string CrashText() const { return deadline_ ? crash_.Text() : std::string(); }

 private:
  std::string Scan(std::string_view text, Clock::time_point now);
  // Adds text that arrived within the wait; returns what is let out.
  std::string Hold(std::string_view text);

  Clock::duration wait_;
  size_t hold_limit_;
  std::string held_;                // from the marker on, not yet let out
  bool passing_ = false;            // held_ went over the limit and was let out
  bool let_out_ends_line_ = false;  // the last byte let out while passing was '\n'
  CrashTextKeeper crash_;
  size_t marker_size_ = 0;
  std::optional<Clock::time_point> deadline_;
  std::string partial_;        // a line start that may grow into a marker
  bool at_line_start_ = true;  // where the next scanned text begins
};

// Copies `in_fd` to `out` until end of input, holding back crash text and copying it out at
// the end; returns the bounded copy of the crash text (empty when there was no crash). `now` is
// read once per piece of input.
std::string RelayWithHoldBack(int in_fd, Writer& out,
                              const std::function<HoldBack::Clock::time_point()>& now = HoldBack::Clock::now);

}  // namespace vantlib::crash
