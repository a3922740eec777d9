#pragma once

#include <chrono>

#include "vantlib/base/error.h"
#include "vantlib/base/unique_fd.h"

// A channel between the application and its crash monitor, beside the relayed standard
// error. At a normal end the application says so on it, stops writing to the relay and waits
// for the monitor to end, which closes the monitor's end of the channel: by then the monitor
// has written out everything it received, and it knows that nothing it held back was a crash.
namespace vantlib::crash {

// The descriptor at which the monitor process finds its end of the channel.
inline constexpr int kMonitorChannelFd = 3;

// A connected pair of sockets, both close-on-exec. The monitor's end is never at
// kMonitorChannelFd itself: moving it there for the monitor process must clear close-on-exec,
// which a move onto the same number would not.
struct MonitorChannelEnds {
  UniqueFd application;
  UniqueFd monitor;
};
Error OpenMonitorChannel(MonitorChannelEnds& ends);

// In the application: says that it ends normally, puts `stderr_after` in place of the standard
// error (closing this process's end of the relay; -1: the null device), then waits until the
// monitor's end is closed, at most `limit`. Closes `channel`.
void EndNormally(int channel, int stderr_after, std::chrono::milliseconds limit);

// In the application, without waiting: whether the monitor has gone (its end is closed).
bool MonitorGone(int channel);

// Puts `fd` (-1: the null device) in place of standard error, then closes it.
void PutStderr(int fd);

// In a process that carries the monitor marker: whether it was started as the monitor by its
// application. It then holds, at kMonitorChannelFd, a local stream socket whose other end
// belongs to its parent, the process that made the pair; or whose other end is closed already,
// when the application ended before this process could look (a crash right at the start).
bool StartedAsMonitor();

// In the monitor (StartedAsMonitor): its end of the channel, close-on-exec from now on.
int AdoptMonitorChannel();

// In the monitor, once the relay has ended: whether the application said it ended normally.
bool EndedNormally(int channel);

}  // namespace vantlib::crash
