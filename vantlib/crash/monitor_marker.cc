#include "vantlib/crash/monitor_marker.h"

#include <cstdlib>
#include <string>

namespace vantlib::crash {

bool IsMonitorProcess() {
  const char* value = std::getenv(std::string(kMonitorMarkerName).c_str());
  return value != nullptr && value == kMonitorMarkerValue;
}

}  // namespace vantlib::crash
