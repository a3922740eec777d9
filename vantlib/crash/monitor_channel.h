#pragma once

#include <chrono>

#include "vantlib/base/error.h"
#include "vantlib/base/expected.h"
#include "vantlib/base/unique_fd.h"

// A channel between the application and its crash monitor, beside the relayed standard
// error. The monitor says on it when standard error begins to arrive, before it reads any of
// it. At a normal end the application says so on it, stops writing to the relay and waits
// for the monitor to end, which closes the monitor's end of the channel: by then the monitor
// has written out everything it received, and it knows that nothing it held back was a crash.
// When nothing was ever written to the relay, there is nothing to wait for. The application
// also learns on the channel that its monitor has gone.
namespace vantlib::crash {

// The descriptor at which the monitor process finds its end of the channel.
inline constexpr int kMonitorChannelFd = 3;

// A connected pair of sockets, both close-on-exec. The monitor's end is never at
// kMonitorChannelFd itself: moving it there for the monitor process must clear close-on-exec,
// which a move onto the same number would not.
struct MonitorChannelEnds {
  // Braced, so that an empty pair (an Expected's value on failure) can be made from `{}`.
  UniqueFd application{};
  UniqueFd monitor{};
};
Expected<MonitorChannelEnds> OpenMonitorChannel();

// In the application: what the monitor said since the last look, read without waiting.
struct MonitorNews {
  bool has_input = false;  // standard error has begun to reach it
  bool gone = false;       // its end is closed: it has ended
};
MonitorNews ReadMonitorNews(int channel);

// In the application at a normal end, before the last write end of the relay is closed.
void SayEndingNormally(int channel);

// In the application: waits until the monitor's end is closed, at most `limit`; whether it was.
// What the monitor sends meanwhile is skipped.
bool WaitForMonitorEnd(int channel, std::chrono::milliseconds limit);

// In a process that carries the monitor marker: whether it was started as the monitor by its
// application. It then holds, at kMonitorChannelFd, a local stream socket whose other end
// belongs to its parent, the process that made the pair; or whose other end is closed already,
// when the application ended before this process could look (a crash right at the start).
bool StartedAsMonitor();

// In the monitor (StartedAsMonitor): its end of the channel, close-on-exec from now on.
int AdoptMonitorChannel();

// In the monitor: waits until the relay has input or has ended; when it has input, says so on
// the channel before any of it is read.
void SayWhenInputArrives(int relay, int channel);

// In the monitor, once the relay has ended: whether the application said it ended normally.
bool EndedNormally(int channel);

}  // namespace vantlib::crash
