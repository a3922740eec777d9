#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "vantlib/bugsnag/types.h"

// Suppression of repeated warnings: one report per category and component per window.
namespace vantlib::bugsnag {

class Throttle {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  struct Entry {
    std::optional<Clock::time_point> last_sent;  // empty: never sent
    uint64_t suppressed = 0;                     // suppressed since last_sent
  };

  explicit Throttle(Now now = Clock::now, Clock::duration window = std::chrono::hours(1))
      : now_(std::move(now)), window_(window) {}

  // True when a report for the key is to be suppressed; stamps the key otherwise. Not
  // synchronised: the caller holds the package lock.
  bool Suppress(const std::string& category, const std::string& component);

  Entry Lookup(const std::string& category, const std::string& component) const;

 private:
  using Key = std::pair<std::string, std::string>;
  Now now_;
  Clock::duration window_;
  std::map<Key, Entry> throttled_;
};

// Throttle::Suppress on the package's throttle, under the package lock: true when a report for
// the key is to be suppressed.
bool SuppressRepeat(const Category& category, const Component& component);

}  // namespace vantlib::bugsnag
