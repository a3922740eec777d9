#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>

#include "vantlib/base/unique_fd.h"

namespace vantlib::crash {

// The application's side of the relay to its crash monitor, from the moment its standard error
// leads into the relay. Standard error comes back when the monitor has gone; at a normal end
// the monitor is ended and reaped, so that nothing of the application outlives it. A crash
// never gets there: the monitor outlives the application then, to report it.
class ApplicationRelay {
 public:
  struct Ends {
    pid_t monitor = -1;
    UniqueFd channel;        // the application's end
    UniqueFd relay;          // a write end of the relay beside the one at standard error
    UniqueFd stderr_before;  // what standard error was before the relay
  };
  explicit ApplicationRelay(Ends ends);

  // Standard error's keeper (base/writer.h): puts the standard error from before back once the
  // monitor has gone, which the channel tells, or a write found no reader.
  bool KeepStderr(bool write_failed);

  // At a normal end: standard error goes back to what it was before. When nothing was ever
  // written to the relay, the monitor has nothing to do and is ended at once. Otherwise it is
  // told that the application ends normally and given up to `limit` to write out the rest, and
  // ended when it has not finished by then. Either way it is reaped before this returns.
  void End(std::chrono::milliseconds limit);

 private:
  void PutBackStderrLocked();

  std::mutex mutex_;
  const pid_t owner_;  // a forked copy of the application leaves the relay alone
  Ends ends_;
  bool monitor_has_input_ = false;
};

}  // namespace vantlib::crash
