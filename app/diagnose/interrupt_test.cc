#include "app/diagnose/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <chrono>
#include <iterator>

namespace corvanta::diagnose {
namespace {

using namespace std::chrono_literals;

bool WaitCancelled(const vantlib::Context& ctx) {
  // Sleep returns early once the watcher has cancelled; the bound is generous.
  return !ctx.Sleep(10s) && ctx.Err().Is(vantlib::ErrCanceled());
}

// Once the run has wound down, the signal that stopped it is ignored; the others do what they
// did before.
TEST(InterruptCancelTest, EachStopSignalCancels) {
  for (int number : vantlib::kStopSignals) {
    SCOPED_TRACE(strsignal(number));
    struct sigaction before[std::size(vantlib::kStopSignals)]{};
    for (size_t i = 0; i < std::size(vantlib::kStopSignals); ++i) {
      ASSERT_EQ(::sigaction(vantlib::kStopSignals[i], nullptr, &before[i]), 0);
    }
    {
      InterruptCancel interrupt(vantlib::Context::Background());
      EXPECT_FALSE(interrupt.context().Err());
      ASSERT_EQ(::raise(number), 0);
      EXPECT_TRUE(WaitCancelled(interrupt.context()));
    }
    for (size_t i = 0; i < std::size(vantlib::kStopSignals); ++i) {
      struct sigaction after {};
      ASSERT_EQ(::sigaction(vantlib::kStopSignals[i], nullptr, &after), 0);
      EXPECT_EQ(after.sa_handler, vantlib::kStopSignals[i] == number ? SIG_IGN : before[i].sa_handler);
      ::sigaction(vantlib::kStopSignals[i], &before[i], nullptr);
    }
  }
}

// As `timeout` delivers one request: the signal twice, then SIGCONT. Everything raised is in
// the watcher's pipe before the release, and the watcher decides all of it: were the repeat
// not dropped, the process would end after the wait.
TEST(InterruptCancelTest, ARepeatFollowedBySigcontIsTheSameRequest) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
  {
    InterruptCancel interrupt(vantlib::Context::Background(), 10s);
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(WaitCancelled(interrupt.context()));
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGCONT), 0);
  }
  SUCCEED() << "the process goes on";
  ::sigaction(SIGTERM, &before, nullptr);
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

// Started under `nohup`, or as a background job of a script, the run is not stopped by what
// its starter chose to ignore.
TEST(InterruptCancelTest, AnIgnoredSignalStaysIgnored) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGHUP, nullptr, &before), 0);
  ::signal(SIGHUP, SIG_IGN);
  {
    InterruptCancel interrupt(vantlib::Context::Background());
    struct sigaction during {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &during), 0);
    EXPECT_EQ(during.sa_handler, SIG_IGN);
    struct sigaction term {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &term), 0);
    EXPECT_NE(term.sa_handler, SIG_IGN);
    EXPECT_NE(term.sa_handler, SIG_DFL);
  }
  ::sigaction(SIGHUP, &before, nullptr);
}

TEST(InterruptCancelDeathTest, ASecondSignalEndsTheProcessByItsDefaultAction) {
  struct Case {
    const char* name;
    int first;
    int second;
  } cases[] = {
      {"another signal", SIGINT, SIGHUP},
      {"a repeat that no SIGCONT follows", SIGTERM, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          InterruptCancel interrupt(vantlib::Context::Background(), 0ms);
          ::raise(c.first);
          if (!WaitCancelled(interrupt.context())) ::_exit(2);
          ::raise(c.second);
          // Not past here: the watcher ends the process.
          for (;;) ::pause();
        },
        ::testing::KilledBySignal(c.second), "");
  }
}

TEST(InterruptCancelDeathTest, DefaultEffectAfterRelease) {
  for (int number : vantlib::kStopSignals) {
    SCOPED_TRACE(strsignal(number));
    EXPECT_EXIT(
        {
          ::signal(number, SIG_DFL);
          { InterruptCancel interrupt(vantlib::Context::Background()); }
          ::raise(number);
          ::_exit(0);
        },
        ::testing::KilledBySignal(number), "");
  }
}

}  // namespace
}  // namespace corvanta::diagnose
