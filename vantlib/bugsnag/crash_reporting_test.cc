/*
 * Checks what ReportCrash sends and logs for text that has no parsable crash in it. The fixture
 * points the notifier at a local collector and captures the log, so a test can compare both after
 * one call.
 */
#include "vantlib/bugsnag/crash_reporting.h"

#include <gtest/gtest.h>

#include "tests/support/bugsnag_collector.h"
#include "tests/support/captured_log.h"

namespace vantlib::bugsnag {
namespace {

using corvanta::testing::BugsnagCollector;
using corvanta::testing::CapturedLog;

const HandledState kCrashState{true, "error", "unhandledPanic", ""};

class ReportCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NotifierSettings settings;
    // 32 characters long, the one length that Deliver accepts.
    settings.api_key = "0123456789abcdef0123456789abcdef";
    settings.notify_endpoint = collector_.NotifyUrl();
    ConfigureNotifier(settings);
  }
  BugsnagCollector collector_;
  CapturedLog log_;
};

TEST_F(ReportCrashTest, TextTheParserDoesNotKnowIsReportedRaw) {
  // The blanks around the text are trimmed and the line break inside it stays; with no frames
  // parsed, the stack trace is an empty list.
  ReportCrash(Notifier(), kCrashState, {}, "\n  panic: lost its stack\nand more\n\n");
  auto requests = collector_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& event = requests[0]["body"]["events"][0];
  EXPECT_EQ(event["exceptions"][0]["message"], "panic: lost its stack\nand more");
  EXPECT_TRUE(event["exceptions"][0]["stacktrace"].empty());
  EXPECT_EQ(event["unhandled"], true);
  auto lines = log_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["level"], "error");
  EXPECT_EQ(lines[0]["message"], "panic: lost its stack\nand more");
}

TEST_F(ReportCrashTest, BlankTextIsNoCrash) {
  // Trimming leaves nothing, so ReportCrash returns before it logs or sends.
  ReportCrash(Notifier(), kCrashState, {}, " \n\t\n");
  EXPECT_TRUE(collector_.Requests().empty());
  EXPECT_TRUE(log_.Lines().empty());
}

}  // namespace
}  // namespace vantlib::bugsnag
