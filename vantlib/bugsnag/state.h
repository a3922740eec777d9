#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vantlib/bugsnag/notifier.h"
#include "vantlib/bugsnag/throttle.h"
#include "vantlib/bugsnag/types.h"

namespace vantlib::bugsnag {

// The package's one process-wide state: the notifier's settings and hooks, and what reporting
// adds to them. Metadata, user, categories and projects are filled at start-up and only read
// afterwards; `crash` is written by Configure under `mutex`.
struct ReportingState {
  // Serialises Configure, throttling and the sending of a warning. Where both locks are held,
  // this one is taken first: a warning is sent under it, and sending reads the settings.
  std::mutex mutex;
  Category crash{"crash"};
  std::vector<std::string> projects = {"main", "vantlib::**", "corvanta::**"};
  MetaData metadata;
  User user;
  std::map<Category, std::vector<std::string>> categories = {
      {Category{"permission error"}, {"operation not permitted"}},
      {Category{"network error"}, {"cert does not match pinned fingerprint"}},
  };
  Throttle throttled;

  // Guards the notifier's part: its settings, its hooks and whether it was configured.
  std::mutex notifier_mutex;
  NotifierSettings settings;
  std::vector<BeforeNotifyHook> hooks;
  bool configured = false;
};

ReportingState& Reporting();

// The notifier's diagnostic logger: discards everything, so its messages never appear.
inline void DiscardText(std::string_view) {}

}  // namespace vantlib::bugsnag
