/*
 * Recognises the monitor process by its environment marker, confirmed by the channel it inherited.
 */
#include "vantlib/crash/monitor_marker.h"

#include <cstdlib>
#include <string>

#include "vantlib/crash/monitor_channel.h"

namespace vantlib::crash {

bool HasMonitorMarker() {
  const char* value = std::getenv(std::string(kMonitorMarkerName).c_str());
  return value != nullptr && value == kMonitorMarkerValue;
}

bool IsMonitorProcess() {
  // Without the marker, descriptor 3 is not examined at all.
  static const bool monitor = HasMonitorMarker() && StartedAsMonitor();
  return monitor;
}

}  // namespace vantlib::crash
