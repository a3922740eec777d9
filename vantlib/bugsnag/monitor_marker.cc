/*
 * Tells whether this process's environment carries the monitor marker with exactly the expected
 * value.
 */
#include "vantlib/bugsnag/monitor_marker.h"

#include <cstdlib>
#include <string>

namespace vantlib::bugsnag {

bool IsMonitorProcess() {
  const char* value = std::getenv(std::string(kMonitorMarkerName).c_str());
  return value != nullptr && value == kMonitorMarkerValue;
}

}  // namespace vantlib::bugsnag
