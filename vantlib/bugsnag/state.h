#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vantlib/bugsnag/notifier.h"
#include "vantlib/bugsnag/throttle.h"
#include "vantlib/bugsnag/types.h"

namespace vantlib::bugsnag {

// The package's process-wide state. Metadata, user, categories and projects are filled at
// start-up and only read afterwards; `crash` is written by Configure under `mutex`.
struct ReportingState {
  // Serialises Configure, throttling and the sending of a warning.
  std::mutex mutex;
  // The notifier's diagnostic logger: discards everything.
  TextLogger logger = [](std::string_view) {};
  Category crash = "crash";
  std::vector<std::string> projects = {"main", "vantlib::**", "corvanta::**"};
  MetaData metadata;
  std::string name;
  User user;
  std::map<Category, std::vector<std::string>> categories = {
      {"permission error", {"operation not permitted"}},
      {"network error", {"cert does not match pinned fingerprint"}},
  };
  Throttle throttled;
};

ReportingState& Reporting();

}  // namespace vantlib::bugsnag
