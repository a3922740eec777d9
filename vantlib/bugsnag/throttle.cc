/*
 * Decides whether a repeated warning is sent, from the time of the last send stored per category
 * and component.
 */
#include "vantlib/bugsnag/throttle.h"

#include <mutex>

#include "vantlib/bugsnag/state.h"
#include "vantlib/log/logger.h"

namespace vantlib::bugsnag {

bool Throttle::Suppress(const std::string& category, const std::string& component) {
  Entry& entry = throttled_[{category, component}];
  Clock::time_point now = now_();
  // Time counts from the last send, not the last attempt, so steady repeats still get through once
  // per window. An age of exactly one window is sent.
  if (entry.last_sent && now - *entry.last_sent < window_) {
    entry.suppressed += 1;
    log::Logger()
        .Trace()
        .Str("category", category)
        .Str("component", component)
        .Uint64("suppressed", entry.suppressed)
        .Msg("throttling BugSnag event");
    return true;
  }
  log::Logger()
      .Trace()
      .Str("category", category)
      .Str("component", component)
      .Uint64("suppressed", entry.suppressed)
      .Msg("sending BugSnag event");
  // Reset only after the log line above has shown how many were held back.
  entry.last_sent = now;
  entry.suppressed = 0;
  return false;
}

Throttle::Entry Throttle::Lookup(const std::string& category, const std::string& component) const {
  // Uses find because operator[] would add an entry.
  auto it = throttled_.find({category, component});
  return it == throttled_.end() ? Entry{} : it->second;
}

bool SuppressRepeat(const Category& category, const Component& component) {
  std::lock_guard lock(Reporting().mutex);
  return Reporting().throttled.Suppress(category.name, component.name);
}

}  // namespace vantlib::bugsnag
