#include "app/diagnose/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

namespace corvanta::diagnose {
namespace {

using namespace std::chrono_literals;

bool WaitCancelled(const vantlib::Context& ctx) {
  // Sleep returns early once the watcher has cancelled; the bound is generous.
  return !ctx.Sleep(10s) && ctx.Err().Is(vantlib::ErrCanceled());
}

TEST(InterruptCancelTest, FirstInterruptCancelsLaterOnesAreAbsorbed) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &before), 0);
  {
    InterruptCancel interrupt(vantlib::Context::Background());
    EXPECT_FALSE(interrupt.context().Err());
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_TRUE(WaitCancelled(interrupt.context()));
    ASSERT_EQ(::raise(SIGINT), 0);  // absorbed: the process goes on
    ASSERT_EQ(::raise(SIGINT), 0);
  }
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(InterruptCancelTest, ReleasedWithoutInterruptCancelsItsContext) {
  vantlib::Context kept = vantlib::Context::Background();
  {
    InterruptCancel interrupt(vantlib::Context::Background());
    kept = interrupt.context();
    EXPECT_FALSE(kept.Err());
  }
  EXPECT_TRUE(kept.Err());
}

TEST(InterruptCancelDeathTest, DefaultEffectAfterRelease) {
  EXPECT_EXIT(
      {
        ::signal(SIGINT, SIG_DFL);
        { InterruptCancel interrupt(vantlib::Context::Background()); }
        ::raise(SIGINT);
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace corvanta::diagnose
