// Where a build sends its reports is a build setting (in the test-world build, a test's
// world may name a collector of its own): the reporting library's variables in the
// environment cannot redirect them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bugsnag_collector.h"
#include "tests/support/child_process.h"
#include "tests/support/monitored_run.h"

namespace corvanta::testing {
namespace {

TEST(ReportingEndpointE2E, TheEnvironmentDoesNotRedirectReports) {
  BugsnagCollector settings_target;  // where the probe's targets send reports
  BugsnagCollector elsewhere;
  ChildOptions options;
  options.args = {"warn"};
  options.env = ReportingEnvironment(settings_target);
  options.env->push_back("BUGSNAG_NOTIFY_ENDPOINT=" + elsewhere.NotifyUrl());
  options.env->push_back("BUGSNAG_SESSIONS_ENDPOINT=" + elsewhere.SessionsUrl());
  ChildResult result = RunChild(BUGSNAG_PROBE, options);
  EXPECT_TRUE(result.exited_with(0)) << result.err;
  // The warning is sent before the probe exits.
  EXPECT_EQ(ReportedEvents(settings_target).size(), 1u);
  EXPECT_TRUE(elsewhere.Requests().empty());
}

}  // namespace
}  // namespace corvanta::testing
