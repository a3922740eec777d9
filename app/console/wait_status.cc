/*
 * Shows on the status line how long an operation has been waiting. The constructor derives a
 * context from the parent with an observer attached, whose callback redraws the line, and the
 * destructor erases it.
 */
#include "app/console/wait_status.h"

#include <utility>

namespace corvanta::console {

class WaitStatus::Observer : public vantlib::WaitObserver {
 public:
  Observer(Describe describe, StatusLine& line, std::function<Clock::time_point()> now)
      : describe_(std::move(describe)), line_(line), now_(std::move(now)), start_(now_()) {}

  // Called many times a second during busy transfers: only a new second draws.
  void Waiting(std::string_view output) override {
    // Rounded down, so 1.9 s counts as 1; waits under a second draw nothing.
    auto elapsed = std::chrono::floor<std::chrono::seconds>(now_() - start_);
    if (elapsed < std::chrono::seconds(1) || elapsed == drawn_) return;
    drawn_ = elapsed;
    line_.Show(describe_(elapsed, output));
  }

 private:
  Describe describe_;
  StatusLine& line_;
  std::function<Clock::time_point()> now_;
  // Must stay declared after now_, since its initializer calls now_.
  Clock::time_point start_;
  std::chrono::seconds drawn_{0};
};

WaitStatus::WaitStatus(const vantlib::Context& parent, Describe describe, StatusLine& line,
                       std::function<Clock::time_point()> now)
    : line_(line),
      observer_(std::make_shared<Observer>(std::move(describe), line, std::move(now))),
      ctx_(vantlib::Context::WithObserver(parent, observer_)) {}

WaitStatus::~WaitStatus() { line_.Clear(); }

std::string_view LastLine(std::string_view output) {
  while (!output.empty() && output.back() == '\n') output.remove_suffix(1);
  // Trailing breaks are gone by now, so "a\nb\n\n" gives "b". The result points into `output` and
  // lives no longer than its data.
  size_t start = output.rfind('\n');
  return start == std::string_view::npos ? output : output.substr(start + 1);
}

}  // namespace corvanta::console
