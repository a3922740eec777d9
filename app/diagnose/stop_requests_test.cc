/*
 * Feeds scripted signal deliveries to StopRequests and checks the step each one returns, then the
 * signal left for ending the process. A table row lists the deliveries, the expected steps and the
 * final end signal, and one loop plays them all. A step depends on the deliveries before it, so
 * their order within a row is part of what is tested.
 */
#include "app/diagnose/stop_requests.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

namespace corvanta::diagnose {
namespace {

using Step = StopRequests::Step;

// kExpire in a sequence: the wait for SIGCONT runs out there.
constexpr int kExpire = -1;

TEST(StopRequestsTest, TheFirstCancelsALaterOneEndsUnlessItRepeatsTheFirst) {
  // Only kKernel's value carries meaning: 0 marks a kernel signal. The other ids just have to
  // differ from it and from one another.
  constexpr pid_t kTimeout = 700, kOther = 800, kShell = 900, kKernel = 0;
  struct Case {
    const char* name;
    std::vector<StopRequests::Delivery> deliveries;
    // One step per delivery, kExpire entries included.
    std::vector<Step> steps;
    // Stays 0 in rows that never reach kEnd, even where the last step still holds a repeat.
    int end_signal = 0;
  } cases[] = {
      {"the first cancels", {{SIGTERM, kTimeout}}, {Step::kCancel}},
      {"the terminal's second interrupt",
       {{SIGINT, kKernel}, {SIGINT, kKernel}},
       {Step::kCancel, Step::kEnd},
       SIGINT},
      {"another signal", {{SIGTERM, kOther}, {SIGHUP, kOther}}, {Step::kCancel, Step::kEnd}, SIGHUP},
      {"another sender", {{SIGTERM, kTimeout}, {SIGTERM, kOther}}, {Step::kCancel, Step::kEnd}, SIGTERM},
      {"to the command and its group, then SIGCONT to both",
       {{SIGTERM, kTimeout}, {SIGTERM, kTimeout}, {SIGCONT, kTimeout}, {SIGCONT, kTimeout}},
       {Step::kCancel, Step::kAwaitContinue, Step::kNothing, Step::kNothing}},
      {"SIGCONT handled before the repeat",
       {{SIGTERM, kTimeout}, {SIGCONT, kTimeout}, {SIGTERM, kTimeout}},
       {Step::kCancel, Step::kNothing, Step::kNothing}},
      {"a repeat without SIGCONT",
       {{SIGTERM, kOther}, {SIGTERM, kOther}, {kExpire, 0}},
       {Step::kCancel, Step::kAwaitContinue, Step::kEnd},
       SIGTERM},
      {"SIGCONT from someone else",
       {{SIGTERM, kTimeout}, {SIGTERM, kTimeout}, {SIGCONT, kOther}, {kExpire, 0}},
       {Step::kCancel, Step::kAwaitContinue, Step::kNothing, Step::kEnd},
       SIGTERM},
      {"only one repeat is the same request",
       {{SIGTERM, kTimeout}, {SIGTERM, kTimeout}, {SIGCONT, kTimeout}, {SIGTERM, kTimeout}},
       {Step::kCancel, Step::kAwaitContinue, Step::kNothing, Step::kEnd},
       SIGTERM},
      {"another signal while a repeat waits",
       {{SIGTERM, kTimeout}, {SIGTERM, kTimeout}, {SIGINT, kKernel}},
       {Step::kCancel, Step::kAwaitContinue, Step::kEnd},
       SIGINT},
      {"SIGCONT handled before the first",
       {{SIGCONT, kTimeout}, {SIGTERM, kTimeout}, {SIGTERM, kTimeout}},
       {Step::kNothing, Step::kCancel, Step::kNothing}},
      {"SIGCONT from someone else before the first",
       {{SIGCONT, kOther}, {SIGTERM, kTimeout}, {SIGTERM, kTimeout}},
       {Step::kNothing, Step::kCancel, Step::kAwaitContinue}},
      {"nothing waits to expire", {{SIGHUP, kKernel}, {kExpire, 0}}, {Step::kCancel, Step::kNothing}},
      {"a hangup passed on by the shell, then the kernel's",
       {{SIGHUP, kShell}, {SIGHUP, kKernel}, {SIGCONT, kKernel}},
       {Step::kCancel, Step::kNothing, Step::kNothing}},
      {"the kernel's hangup, then one passed on",
       {{SIGHUP, kKernel}, {SIGHUP, kShell}, {SIGHUP, kOther}},
       {Step::kCancel, Step::kNothing, Step::kNothing}},
      {"a hangup sent twice by one process",
       {{SIGHUP, kShell}, {SIGHUP, kShell}, {kExpire, 0}},
       {Step::kCancel, Step::kAwaitContinue, Step::kEnd},
       SIGHUP},
      {"an interrupt after a hangup", {{SIGHUP, kShell}, {SIGINT, kKernel}}, {Step::kCancel, Step::kEnd}, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop below indexes both vectors with one counter. A mismatch leaves the whole test, so
    // later rows do not run.
    ASSERT_EQ(c.deliveries.size(), c.steps.size());
    // A new object for each row, since the first signal and any held repeat are remembered between
    // calls.
    StopRequests requests;
    for (size_t i = 0; i < c.deliveries.size(); ++i) {
      SCOPED_TRACE(i);
      const StopRequests::Delivery& delivery = c.deliveries[i];
      // kExpire is negative, so it cannot be mistaken for a signal number. The sender written
      // beside it is not used.
      EXPECT_EQ(delivery.number == kExpire ? requests.Expire() : requests.Take(delivery), c.steps[i]);
    }
    // Where a held SIGTERM is followed by the kernel's SIGINT, this must be SIGINT, the signal
    // that ended the wait, not the held one.
    EXPECT_EQ(requests.end_signal(), c.end_signal);
  }
}

}  // namespace
}  // namespace corvanta::diagnose
