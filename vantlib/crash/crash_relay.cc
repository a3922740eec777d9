#include "vantlib/crash/crash_relay.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "vantlib/crash/crash_text.h"

namespace vantlib::crash {
namespace {

// In the order they are looked for.
constexpr std::string_view kMarkers[] = {kPanicMarker, kFatalErrorMarker};

// The first line start in `text` at which `marker` begins; the text's own start counts when
// `at_line_start`.
size_t FindAtLineStart(std::string_view text, std::string_view marker, bool at_line_start) {
  size_t start = 0;
  if (!at_line_start) {
    start = text.find('\n');
    if (start == std::string_view::npos) return start;
    ++start;
  }
  while (start < text.size()) {
    if (text.substr(start).starts_with(marker)) return start;
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::string_view::npos;
}

// Where the unfinished last line of `text` starts when it may still grow into a marker.
size_t PartialMarkerAt(std::string_view text, bool at_line_start) {
  size_t newline = text.rfind('\n');
  if (newline == std::string_view::npos && !at_line_start) return std::string_view::npos;
  size_t start = newline == std::string_view::npos ? 0 : newline + 1;
  std::string_view tail = text.substr(start);
  if (tail.empty()) return std::string_view::npos;
  for (std::string_view marker : kMarkers) {
    if (tail.size() < marker.size() && marker.starts_with(tail)) return start;
  }
  return std::string_view::npos;
}

}  // namespace

std::string HoldBack::Feed(std::string_view input, Clock::time_point now) {
  if (!deadline_) {
    std::string text = std::exchange(partial_, {});
    text.append(input);
    return Scan(text, now);
  }
  if (now < *deadline_) return Hold(input);
  // Too late for a crash.
  deadline_.reset();
  crash_ = {};
  if (std::exchange(passing_, false)) {
    // Everything from the marker on is out already and is not scanned again.
    at_line_start_ = let_out_ends_line_;
    return Scan(input, now);
  }
  // Let the marker out and look at the rest of its line and after again.
  std::string out = held_.substr(0, marker_size_);
  std::string rest = held_.substr(marker_size_);
  rest.append(input);
  held_.clear();
  at_line_start_ = false;
  return out + Scan(rest, now);
}

std::string HoldBack::Hold(std::string_view text) {
  crash_.Append(text);
  std::string out;
  if (passing_) {
    out = std::string(text);
  } else {
    held_.append(text);
    if (held_.size() <= hold_limit_) return "";
    passing_ = true;
    out = std::exchange(held_, {});
  }
  if (!out.empty()) let_out_ends_line_ = out.back() == '\n';
  return out;
}

std::string HoldBack::Flush() { return std::exchange(partial_, {}) + std::exchange(held_, {}); }

std::string HoldBack::Scan(std::string_view text, Clock::time_point now) {
  for (std::string_view marker : kMarkers) {
    size_t at = FindAtLineStart(text, marker, at_line_start_);
    if (at == std::string_view::npos) continue;
    marker_size_ = marker.size();
    deadline_ = now + wait_;
    return std::string(text.substr(0, at)) + Hold(text.substr(at));
  }
  size_t partial = PartialMarkerAt(text, at_line_start_);
  if (partial != std::string_view::npos) {
    partial_ = std::string(text.substr(partial));
    at_line_start_ = true;
    return std::string(text.substr(0, partial));
  }
  if (!text.empty()) at_line_start_ = text.back() == '\n';
  return std::string(text);
}

std::string RelayWithHoldBack(int in_fd, Writer& out, const std::function<HoldBack::Clock::time_point()>& now) {
  HoldBack hold_back;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(in_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string ready = hold_back.Feed(std::string_view(buffer, static_cast<size_t>(n)), now());
    // A failed write to the terminal loses that text; relaying goes on.
    if (!ready.empty()) (void)out.Write(ready);
  }
  std::string rest = hold_back.Flush();
  if (!rest.empty()) (void)out.Write(rest);
  return hold_back.CrashText();
}

}  // namespace vantlib::crash
