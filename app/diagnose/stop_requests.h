#pragma once

#include <sys/types.h>

#include <optional>

namespace corvanta::diagnose {

// What the stop signals (vantlib::kStopSignals) that reach a diagnosis ask for: the first, to
// cancel the run; a later one, to end the process at once.
//
// But `timeout`, like others that stop a program, sends its signal to the command and then to
// the command's process group, and follows it with SIGCONT to both, so that a stopped process
// can act on it: the command may receive that one request twice, and the handlers may see the
// deliveries in any order, SIGCONT first too. So a repeat of the first signal by the same
// sending process is dropped when SIGCONT from that process came before it, and otherwise held
// until SIGCONT from that process shows it was the same request (it is dropped then), or until
// the wait for SIGCONT runs out (it asks to end then). A signal from the kernel (the
// terminal's) has no sending process and is never held.
//
// A hangup comes more than once by itself: when a terminal closes, its shell passes the
// hangup on to its jobs, and the kernel sends one of its own to the foreground job when the
// shell ends (so may `sudo`, passing it on). A further SIGHUP after a SIGHUP is that same
// hangup, unless the same process sends it again.
class StopRequests {
 public:
  struct Delivery {
    int number;
    pid_t sender;  // 0: the kernel
  };
  enum class Step {
    kNothing,
    kCancel,
    kAwaitContinue,  // a repeat is held: call Expire() when the wait for SIGCONT runs out
    kEnd,            // end at once, by end_signal()
  };

  // `delivery` is a stop signal or SIGCONT.
  Step Take(const Delivery& delivery);
  // The wait for SIGCONT has run out: kEnd when a repeat is held, else kNothing.
  Step Expire();
  bool awaiting_continue() const { return held_.has_value(); }
  int end_signal() const { return end_signal_; }
  // The signal that cancelled the run; 0 while none has.
  int first_signal() const { return first_ ? first_->number : 0; }

 private:
  bool FromFirstSender(const Delivery& delivery) const;
  Step End(int number);

  std::optional<Delivery> first_;
  pid_t last_continue_sender_ = 0;
  std::optional<int> held_;      // the repeat that waits for SIGCONT
  bool continued_ = false;       // SIGCONT came from the first signal's sender
  bool repeat_dropped_ = false;  // only one repeat is ever the same request
  int end_signal_ = 0;
};

}  // namespace corvanta::diagnose
