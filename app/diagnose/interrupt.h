#pragma once

#include <signal.h>

#include <chrono>
#include <cstddef>
#include <iterator>
#include <thread>

#include "app/diagnose/stop_requests.h"
#include "vantlib/base/context.h"
#include "vantlib/base/pipe.h"
#include "vantlib/base/stop_signals.h"

namespace corvanta::diagnose {

// How long a repeat of the first stop signal waits for the SIGCONT that would show it to be
// the same request (StopRequests). SIGCONT follows within moments when it comes at all; a
// second signal of the user's ends the process this much later.
inline constexpr std::chrono::milliseconds kContinueWait{100};

// While alive, a stop signal (vantlib::kStopSignals) does not end the process: the first one
// cancels context(), and the run winds down. A second one while it does (StopRequests) ends the
// process at once, by that signal's default action, after killing every child that
// vantlib::command runs. A signal that was ignored when this was made (`nohup`, a background
// job) stays ignored. Destruction restores what each signal did before, but the signal that
// cancelled the run is ignored from then on: the process is about to end, and the same
// request may still arrive a second time (StopRequests) after the run has wound down. One
// instance at a time per process.
class InterruptCancel {
 public:
  explicit InterruptCancel(const vantlib::Context& parent,
                           std::chrono::milliseconds continue_wait = kContinueWait);
  ~InterruptCancel();
  InterruptCancel(const InterruptCancel&) = delete;
  InterruptCancel& operator=(const InterruptCancel&) = delete;

  const vantlib::Context& context() const { return ctx_; }

 private:
  // The stop signals, and SIGCONT.
  static constexpr size_t kWatchedCount = std::size(vantlib::kStopSignals) + 1;

  void Watch();

  vantlib::ScopedContext ctx_;
  const std::chrono::milliseconds continue_wait_;
  StopRequests requests_;  // the watcher's until it is joined
  vantlib::Pipe signal_pipe_;
  vantlib::Pipe stop_pipe_;
  struct sigaction previous_[kWatchedCount] {};
  bool installed_[kWatchedCount] = {};
  std::thread watcher_;
};

}  // namespace corvanta::diagnose
