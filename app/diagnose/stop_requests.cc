/*
 * Decides what a signal does to a run: the first cancels it, a later one usually ends it. One
 * repeat from the first sender is dropped if that sender also sends SIGCONT, before or after it.
 * Take holds a repeat that comes before the SIGCONT, and Expire turns one still held into the end.
 */
#include "app/diagnose/stop_requests.h"

#include <signal.h>

namespace corvanta::diagnose {

bool StopRequests::FromFirstSender(const Delivery& delivery) const {
  return first_ && delivery.sender != 0 && delivery.sender == first_->sender;
}

StopRequests::Step StopRequests::End(int number) {
  end_signal_ = number;
  return Step::kEnd;
}

StopRequests::Step StopRequests::Take(const Delivery& delivery) {
  if (delivery.number == SIGCONT) {
    last_continue_sender_ = delivery.sender;
    if (!FromFirstSender(delivery)) return Step::kNothing;
    continued_ = true;
    if (held_) {
      held_.reset();
      repeat_dropped_ = true;
    }
    return Step::kNothing;
  }
  if (!first_) {
    first_ = delivery;
    // Sender 0 matches nobody, so an unknown sender's SIGCONT is not paired with the signal.
    continued_ = delivery.sender != 0 && delivery.sender == last_continue_sender_;
    return Step::kCancel;
  }
  bool same_signal = delivery.number == first_->number;
  // A second SIGHUP from elsewhere neither ends the run nor uses up the one permitted repeat.
  if (same_signal && delivery.number == SIGHUP && !FromFirstSender(delivery)) return Step::kNothing;
  bool repeat = same_signal && FromFirstSender(delivery);
  if (!repeat || held_ || repeat_dropped_) return End(delivery.number);
  if (continued_) {
    repeat_dropped_ = true;
    return Step::kNothing;
  }
  held_ = delivery.number;
  return Step::kAwaitContinue;
}

StopRequests::Step StopRequests::Expire() {
  if (!held_) return Step::kNothing;
  int number = *held_;
  held_.reset();
  return End(number);
}

}  // namespace corvanta::diagnose
