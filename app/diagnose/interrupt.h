#pragma once

#include <signal.h>

#include <thread>
#include <utility>

#include "vantlib/base/context.h"

namespace corvanta::diagnose {

// While alive, SIGINT does not end the process: the first one cancels context(), later
// ones are absorbed. Destruction restores the disposition SIGINT had before. One instance
// at a time per process.
class InterruptCancel {
 public:
  explicit InterruptCancel(const vantlib::Context& parent);
  ~InterruptCancel();
  InterruptCancel(const InterruptCancel&) = delete;
  InterruptCancel& operator=(const InterruptCancel&) = delete;

  const vantlib::Context& context() const { return ctx_; }

 private:
  void Watch();

  vantlib::ScopedContext ctx_;
  int signal_pipe_[2] = {-1, -1};
  int stop_pipe_[2] = {-1, -1};
  struct sigaction previous_{};
  bool installed_ = false;
  std::thread watcher_;
};

}  // namespace corvanta::diagnose
