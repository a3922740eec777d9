#pragma once

#include <functional>
#include <string>

#include "vantlib/base/error.h"

// The crash-monitoring process wrapper: the application starts itself again as the monitor
// process and hands it its standard error through a pipe.
namespace vantlib::crash {

using CrashCallback = std::function<void(const std::string& crash_text)>;

// In the application process: starts the monitor process, makes the pipe to it the standard
// error, ignores SIGPIPE from then on, and returns; standard error comes back if the monitor
// goes away or takes no data for a second, and nothing written to it is lost. At a normal
// exit the application waits (briefly, bounded) until the monitor has relayed everything,
// when anything was written to standard error at all, and reaps it. In the monitor process:
// relays standard input to standard error until it ends, calls `OnCrash` with the crash text
// if there was one and the application did not end normally, and ends the process with
// status 0 (it does not return). A process with the monitor marker that was not started as the
// monitor by an application ends at once with status 1.
Error StartMonitoring(const CrashCallback& OnCrash);

}  // namespace vantlib::crash
