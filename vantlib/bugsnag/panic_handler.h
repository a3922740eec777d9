#pragma once

#include <string>

#include "vantlib/bugsnag/notifier.h"

namespace vantlib::bugsnag {

// The notifier's panic handler, run once inside the first configuration: starts crash
// monitoring. Returns in the application process; ends the monitor process.
void handler();

// Reports the crash text of the application process as an unhandled error.
void reportCrash(const Notifier& notifier, const HandledState& state, const SessionContext& context,
                 const std::string& crashText);

}  // namespace vantlib::bugsnag
