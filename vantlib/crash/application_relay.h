#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string_view>

#include "vantlib/base/unique_fd.h"
#include "vantlib/base/writer.h"

namespace vantlib::crash {

// The application's side of the relay to its crash monitor, from the moment its standard error
// leads into the relay. Standard error comes back when the monitor has gone, or has taken no
// data for a while (stopped, or stuck itself); at a normal end the monitor is ended and reaped,
// so that nothing of the application outlives it. A crash never gets there: the monitor
// outlives the application then, to report it.
//
// Nothing written to standard error is lost on the way back: the application holds a read end
// of the relay too, and what the monitor did not take out of it is written where standard
// error leads again, before anything later.
class ApplicationRelay {
 public:
  struct Ends {
    pid_t monitor = -1;
    UniqueFd channel;        // the application's end
    UniqueFd relay;          // a write end of the relay beside the one at `at`
    UniqueFd relay_read;     // a read end of the relay beside the monitor's
    UniqueFd stderr_before;  // what `at` was before the relay
    int at = STDERR_FILENO;  // the descriptor that leads into the relay
  };
  // `patience`: how long a write waits for the relay to take data before the relay is given up.
  ApplicationRelay(Ends ends, std::chrono::milliseconds patience);

  // Standard error's route (base/writer.h). Into the relay while the monitor takes it; once the
  // monitor has gone, or has taken nothing for `patience`, standard error goes back to what it
  // was before, for this write and every later one.
  WriteResult Write(std::string_view p);

  // At a normal end: standard error goes back to what it was before. When nothing was ever
  // written to the relay, the monitor has nothing to do and is ended at once. Otherwise it is
  // told that the application ends normally and given up to `limit` to write out the rest, and
  // ended when it has not finished by then. Either way it is reaped before this returns.
  void End(std::chrono::milliseconds limit);

 private:
  bool RelayingLocked() const { return ends_.stderr_before.get() >= 0; }
  void PutBackStderrLocked();
  // Standard error goes back; what is still in the relay follows it there.
  void TakeBackLocked();
  // What the relay holds, written at `at`, once no write end of it is left.
  void DrainRelayLocked();

  std::mutex mutex_;
  const pid_t owner_;  // a forked copy of the application leaves the relay alone
  Ends ends_;
  const std::chrono::milliseconds patience_;
  bool monitor_has_input_ = false;
};

}  // namespace vantlib::crash
