#pragma once

#include <signal.h>

#include <thread>
#include <utility>

#include "vantlib/base/context.h"
#include "vantlib/base/pipe.h"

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
  vantlib::Pipe signal_pipe_;
  vantlib::Pipe stop_pipe_;
  struct sigaction previous_ {};
  bool installed_ = false;
  std::thread watcher_;
};

}  // namespace corvanta::diagnose
