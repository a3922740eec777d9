#pragma once

#include <string_view>

namespace vantlib::crash {

// The environment variable that marks the crash monitor: set only in the environment of the
// monitor process, with exactly this value.
inline constexpr std::string_view kMonitorMarkerName = "d6e1a7f03b9c52e48a1f7c6b20d93e5f4a8c1b07";
inline constexpr std::string_view kMonitorMarkerValue = "a41c8e2f96b07d35c1e8f4a92d60b7e3c5f19a84";

static_assert(kMonitorMarkerName.size() == 40 && kMonitorMarkerValue.size() == 40);

// The environment carries the marker.
bool HasMonitorMarker();

// True in the monitor process: the marker is set and the process was started as the monitor
// by its application (StartedAsMonitor). The marker alone, which anyone can set, is not
// enough. Decided at the first call.
bool IsMonitorProcess();

}  // namespace vantlib::crash
