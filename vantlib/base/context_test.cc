#include "vantlib/base/context.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>

namespace vantlib {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, CancelReachesChildrenAndWaiters) {
  auto [parent, cancel] = Context::WithCancel(Context::Background());
  auto [child, child_cancel] = Context::WithTimeout(parent, 1h);
  std::atomic<bool> called = false;
  auto registration = child.OnCancel([&] { called = true; });
  EXPECT_FALSE(child.Err());
  std::thread canceller([&] { cancel(); });
  EXPECT_FALSE(child.Sleep(1h));  // ends early on cancellation
  canceller.join();
  EXPECT_EQ(child.Err().message(), "context canceled");
  EXPECT_TRUE(child.Err().Is(ErrCanceled()));
  EXPECT_TRUE(called);
  pollfd pfd{child.CancelFd(), POLLIN, 0};
  EXPECT_EQ(poll(&pfd, 1, 0), 1);
  child_cancel();
}

TEST(ContextTest, DeadlineIsReportedAndInherited) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 0ms);
  EXPECT_TRUE(ctx.Err().Is(ErrDeadlineExceeded()));
  EXPECT_EQ(ctx.Err().message(), "context deadline exceeded");
  EXPECT_EQ(ctx.PollTimeoutMs(1000), 0);
  auto [child, child_cancel] = Context::WithTimeout(ctx, 1h);
  EXPECT_TRUE(child.Err().Is(ErrDeadlineExceeded()));
  EXPECT_FALSE(child.Sleep(1h));
  child_cancel();
  cancel();
}

TEST(ContextTest, ChildOfCancelledParentStartsCancelled) {
  auto [parent, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto [child, child_cancel] = Context::WithCancel(parent);
  bool called = false;
  auto registration = child.OnCancel([&] { called = true; });
  EXPECT_TRUE(called);
  EXPECT_TRUE(child.Err().Is(ErrCanceled()));
  child_cancel();
}

TEST(ContextTest, SleepRunsItsCourseWhenLive) {
  auto ctx = Context::Background();
  EXPECT_TRUE(ctx.Sleep(1ms));
  EXPECT_EQ(ctx.PollTimeoutMs(250), 250);
  EXPECT_FALSE(ctx.Deadline());
}

}  // namespace
}  // namespace vantlib
