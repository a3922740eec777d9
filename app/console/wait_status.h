#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/console/status_line.h"
#include "vantlib/base/context.h"

namespace corvanta::console {

// While alive, tells in `line` how the waits on its context are going: once a wait has lasted
// a second, then each second, with the text `describe` gives for the whole seconds since the
// start and the awaited command's output so far. Erases the line when it goes. Quick steps
// therefore never draw anything.
class WaitStatus {
 public:
  using Clock = std::chrono::steady_clock;
  using Describe = std::function<std::string(std::chrono::seconds elapsed, std::string_view output)>;

  WaitStatus(const vantlib::Context& parent, Describe describe, StatusLine& line,
             std::function<Clock::time_point()> now = Clock::now);
  ~WaitStatus();
  WaitStatus(const WaitStatus&) = delete;
  WaitStatus& operator=(const WaitStatus&) = delete;

  // The context to wait on: the parent, carrying this status's observer.
  const vantlib::Context& context() const { return ctx_; }

 private:
  class Observer;
  StatusLine& line_;
  std::shared_ptr<Observer> observer_;
  vantlib::Context ctx_;
};

// The line a command's output has reached: its last line that is not empty, an unfinished
// one included.
std::string_view LastLine(std::string_view output);

}  // namespace corvanta::console
