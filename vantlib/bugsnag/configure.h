#pragma once

#include <string>

#include "vantlib/bugsnag/types.h"

namespace vantlib::bugsnag {

// Start-up of error reporting, run once by the entry before anything else in every process
// that starts the program (the crash monitor included): installs the program's fatal-error
// output, collects the host metadata attached to every report and registers the hook that
// attaches it.
void InitializeReporting();

// Sets the notifier up: API key `secret`, application `name` and `version`, release stage
// "production", synchronous delivery. `crash_category` (lower-cased; empty keeps the current
// one) is the category of crash reports. The first call starts crash monitoring: in the
// application process it starts the monitor process and returns; in the monitor process it
// does not return.
void Configure(const Product& name, const std::string& version, const Category& crash_category,
               const std::string& secret);

}  // namespace vantlib::bugsnag
