/*
 * Exercises contexts through their public calls: cancellation from another thread, inherited
 * deadlines, scope and move rules, and reports to an observer. Sleeps of an hour stand for waits
 * that must be cut short, so a broken wakeup shows up as a hanging test. The observer tests take
 * about a second each, because a sleep first reports after kWaitReportInterval.
 */
#include "vantlib/base/context.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait_recorder.h"

namespace vantlib {
namespace {

using namespace std::chrono_literals;
using corvanta::testing::WaitRecorder;

TEST(ContextTest, CancelReachesChildrenAndWaiters) {
  auto parent = Context::WithCancel(Context::Background());
  auto child = Context::WithTimeout(parent, 1h);
  // Atomic because the callback runs on the cancelling thread.
  std::atomic<bool> called = false;
  auto registration = child.OnCancel([&] { called = true; });
  EXPECT_FALSE(child.Err());
  std::thread canceller([&] { parent.Cancel(); });
  // The result is the same whichever thread comes first, as a sleep that starts after the
  // cancellation finds the error already set.
  EXPECT_FALSE(child.Sleep(1h));  // ends early on cancellation
  // Cancel wakes sleepers before it runs callbacks, so `called` is certain to be set only after
  // the join.
  canceller.join();
  EXPECT_EQ(child.Err().message(), "context canceled");
  EXPECT_TRUE(child.Err().Is(ErrCanceled()));
  EXPECT_TRUE(called);
  // This first CancelFd call comes after the cancellation, so it covers the pipe that is opened
  // late and has to be made readable on the spot.
  pollfd pfd{child.CancelFd(), POLLIN, 0};
  EXPECT_EQ(poll(&pfd, 1, 0), 1);
  child.Cancel();
}

TEST(ContextTest, DeadlineIsReportedAndInherited) {
  auto ctx = Context::WithTimeout(Context::Background(), 0ms);
  EXPECT_TRUE(ctx.Err().Is(ErrDeadlineExceeded()));
  EXPECT_EQ(ctx.Err().message(), "context deadline exceeded");
  EXPECT_EQ(ctx.PollTimeout(1000ms), 0ms);
  // The parent's deadline has passed and is earlier than one hour from now, so the child takes it
  // over and its sleep ends at once.
  auto child = Context::WithTimeout(ctx, 1h);
  EXPECT_TRUE(child.Err().Is(ErrDeadlineExceeded()));
  EXPECT_FALSE(child.Sleep(1h));
  child.Cancel();
  ctx.Cancel();
}

TEST(ContextTest, ChildOfCancelledParentStartsCancelled) {
  auto parent = Context::WithCancel(Context::Background());
  parent.Cancel();
  auto child = Context::WithCancel(parent);
  bool called = false;
  // OnCancel runs the function before it returns here, on this same thread, so a plain bool is
  // enough.
  auto registration = child.OnCancel([&] { called = true; });
  EXPECT_TRUE(called);
  EXPECT_TRUE(child.Err().Is(ErrCanceled()));
  child.Cancel();
}

// A derived context ends with its scope; moving it hands the scope on.
TEST(ContextTest, ScopedContextEndsWithItsScope) {
  Context copy = Context::Background();
  {
    auto scoped = Context::WithCancel(Context::Background());
    copy = scoped;
    EXPECT_FALSE(copy.Err());
  }
  EXPECT_TRUE(copy.Err().Is(ErrCanceled()));

  auto first = Context::WithCancel(Context::Background());
  // A plain copy shares the state without cancelling it, which lets the test watch the context
  // after its scope has moved on.
  Context first_copy = first;
  {
    ScopedContext moved = std::move(first);
    EXPECT_FALSE(first_copy.Err());  // the moved-from scope ended nothing
    auto second = Context::WithCancel(Context::Background());
    Context second_copy = second;
    second = std::move(moved);  // the context it held ends at once
    EXPECT_TRUE(second_copy.Err().Is(ErrCanceled()));
    EXPECT_FALSE(first_copy.Err());
  }
  EXPECT_TRUE(first_copy.Err().Is(ErrCanceled()));
}

TEST(ContextTest, SleepRunsItsCourseWhenLive) {
  auto ctx = Context::Background();
  EXPECT_TRUE(ctx.Sleep(1ms));
  EXPECT_EQ(ctx.PollTimeout(250ms), 250ms);
  EXPECT_FALSE(ctx.Deadline());
}

TEST(ContextTest, ObserverReachesDerivedContexts) {
  auto observer = std::make_shared<WaitRecorder>();
  auto parent = Context::WithCancel(Context::Background());
  Context observed = Context::WithObserver(parent, observer);
  auto child = Context::WithTimeout(observed, 1h);
  child.ReportWait("hop 1");
  observed.ReportWait();
  // The observer was attached below this parent and is handed down only, so this report reaches
  // nobody.
  parent.ReportWait("not observed");
  EXPECT_EQ(observer->reports, (std::vector<std::string>{"hop 1", ""}));
  // The observed context still ends with its parent.
  parent.Cancel();
  EXPECT_TRUE(child.Err().Is(ErrCanceled()));
  EXPECT_TRUE(observed.Err().Is(ErrCanceled()));
  child.Cancel();
}

// The observer cancels from inside its own call, which works only because Sleep releases the lock
// before reporting. The next round sees the error before waiting, hence exactly one report.
TEST(ContextTest, ObservedSleepReportsAndStillEndsOnCancellation) {
  auto parent = Context::WithCancel(Context::Background());
  // The first report cancels: a sleep that never reported would run its full hour.
  auto observer = std::make_shared<WaitRecorder>([&parent](size_t, std::string_view) { parent.Cancel(); });
  EXPECT_FALSE(Context::WithObserver(parent, observer).Sleep(1h));
  EXPECT_EQ(observer->reports.size(), 1u);
}

TEST(ContextTest, ObserverThatThrowsDoesNotBreakTheWait) {
  auto observer =
      std::make_shared<WaitRecorder>([](size_t, std::string_view) { throw std::runtime_error("display gone"); });
  Context observed = Context::WithObserver(Context::Background(), observer);
  // At 1.1 seconds the sleep outlasts one report interval, so it has to go on after the exception
  // and still return true.
  EXPECT_TRUE(observed.Sleep(kWaitReportInterval + 100ms));
  EXPECT_GE(observer->reports.size(), 1u);
}

}  // namespace
}  // namespace vantlib
