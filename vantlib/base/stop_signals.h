#pragma once

#include <signal.h>

namespace vantlib {

// The signals that ask the program to stop: the terminal's interrupt (SIGINT), a closed
// terminal (SIGHUP) and a request to terminate (SIGTERM, from `kill`, `timeout` or a device
// manager). A terminal sends them to its whole foreground process group, `timeout` to the
// command's group as well.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace vantlib
