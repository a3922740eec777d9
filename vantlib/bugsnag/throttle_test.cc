/*
 * Drives a `Throttle` by a clock the tests set by hand, so hours pass without waiting. The
 * throttle reads `now_` through a callback; a test moves `now_`, calls `Suppress`, then reads the
 * stored entry back with `Lookup`.
 */
#include "vantlib/bugsnag/throttle.h"

#include <gtest/gtest.h>

namespace vantlib::bugsnag {
namespace {

using namespace std::chrono_literals;
using Clock = Throttle::Clock;

class ThrottleTest : public ::testing::Test {
 protected:
  // Away from the clock's epoch, so a default time point cannot be mistaken for the first report's
  // time.
  Clock::time_point start_ = Clock::time_point() + 1000h;
  Clock::time_point now_ = start_;
  Throttle throttle_{[this] { return now_; }};
};

TEST_F(ThrottleTest, OneReportPerWindowMeasuredFromTheLastSent) {
  struct Step {
    Clock::duration at;  // since the first report
    bool suppressed;
    uint64_t count_after;
  };
  const Step steps[] = {
      {0min, false, 0},                              // first report for the key
      {10min, true, 1},                              // repeats inside the hour
      {59min, true, 2},         {61min, false, 0},   // sent; the count restarts
      {61min + 59min, true, 1}, {121min, false, 0},  // exactly one hour after the last sent
  };
  // The steps share one throttle and build on each other, so their order matters. At 61 + 59 = 120
  // minutes the first report is two hours old, but the last sent one only 59 minutes, so the step
  // is suppressed.
  for (const Step& step : steps) {
    now_ = start_ + step.at;
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::minutes>(step.at).count());
    EXPECT_EQ(throttle_.Suppress("traceroute failed", "support"), step.suppressed);
    Throttle::Entry entry = throttle_.Lookup("traceroute failed", "support");
    EXPECT_EQ(entry.suppressed, step.count_after);
    EXPECT_TRUE(entry.last_sent.has_value());
  }
  EXPECT_EQ(*throttle_.Lookup("traceroute failed", "support").last_sent, start_ + 121min);
}

TEST_F(ThrottleTest, KeysAreCategoryAndComponentTogether) {
  EXPECT_FALSE(throttle_.Suppress("network error", "support"));
  EXPECT_FALSE(throttle_.Suppress("network error", "agent"));
  EXPECT_FALSE(throttle_.Suppress("permission error", "support"));
  // Both repeats are suppressed, each by its own key's earlier report.
  EXPECT_TRUE(throttle_.Suppress("network error", "support"));
  EXPECT_TRUE(throttle_.Suppress("network error", "agent"));
  EXPECT_FALSE(throttle_.Lookup("unknown", "support").last_sent.has_value());
}

}  // namespace
}  // namespace vantlib::bugsnag
