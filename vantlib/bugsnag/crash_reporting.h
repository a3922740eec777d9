#pragma once

#include <string>

#include "vantlib/bugsnag/notifier.h"

// Crash reports: the reporting side of crash monitoring (vantlib/crash).
namespace vantlib::bugsnag {

// The notifier's panic handler, run once inside the first configuration: starts crash
// monitoring. Returns in the application process; in the monitor process it reports the
// application's crash, if there was one, and ends the process.
void StartCrashMonitoring();

// Reports the crash text of the application process as an unhandled error.
void ReportCrash(const Notifier& notifier, const HandledState& state, const SessionContext& context,
                 const std::string& crash_text);

}  // namespace vantlib::bugsnag
