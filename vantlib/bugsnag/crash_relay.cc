#include "vantlib/bugsnag/crash_relay.h"

#include <unistd.h>

#include <cerrno>

#include "vantlib/bugsnag/crash_text.h"

namespace vantlib::bugsnag {

std::string HoldBack::Feed(std::string_view input, Clock::time_point now) {
  if (!deadline_) return Scan(input, now);
  if (now < *deadline_) {
    held_.append(input);
    return "";
  }
  // Too late for a crash: let the marker out and look at the rest again.
  std::string out = held_.substr(0, markerSize_);
  std::string rest = held_.substr(markerSize_);
  rest.append(input);
  held_.clear();
  deadline_.reset();
  return out + Scan(rest, now);
}

std::string HoldBack::Scan(std::string_view text, Clock::time_point now) {
  for (std::string_view marker : {kPanicMarker, kFatalErrorMarker}) {
    size_t at = text.find(marker);
    if (at == std::string_view::npos) continue;
    held_ = std::string(text.substr(at));
    markerSize_ = marker.size();
    deadline_ = now + wait_;
    return std::string(text.substr(0, at));
  }
  return std::string(text);
}

std::string RelayWithHoldBack(int inFd, Writer& out,
                              const std::function<HoldBack::Clock::time_point()>& now) {
  HoldBack holdBack;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(inFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string ready = holdBack.Feed(std::string_view(buffer, static_cast<size_t>(n)), now());
    // A failed write to the terminal loses that text; relaying goes on.
    if (!ready.empty()) (void)out.Write(ready);
  }
  return holdBack.held();
}

}  // namespace vantlib::bugsnag
