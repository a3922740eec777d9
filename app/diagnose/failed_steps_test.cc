/*
 * Checks the exact lines that FailedSteps builds, from a table of cases. Each case plays its steps
 * into a fresh object through Add or AddAttempts and then compares the whole list, so a missing,
 * extra or reordered line fails it.
 */
#include "app/diagnose/failed_steps.h"

#include <gtest/gtest.h>

namespace corvanta::diagnose {
namespace {

using Lines = std::vector<std::string>;
using vantlib::http::Phase;

TEST(FailedStepsTest, OneLinePerStepAndCause) {
  // Two causes that differ in phase and text, so operator== tells them apart when attempts are
  // grouped.
  const StepCause refused{Phase::kConnect, "connection refused", ""};
  const StepCause timed_out{Phase::kResponse, "timed out after 60s", ""};
  struct Step {
    std::string subject;
    std::vector<StepCause> causes;
    bool attempts;  // AddAttempts, else Add with the one cause
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    Lines lines;
  } cases[] = {
      {"step tried once",
       {{"DNS", {{Phase::kNameLookup, "timed out after 15s", ""}}, false}},
       {"DNS: name lookup: timed out after 15s"}},
      {"step without a phase, with a detail",
       {{"traceroute", {{Phase::kNone, "exit status 2", "unknown host"}}, false}},
       {"traceroute: exit status 2, unknown host"}},
      {"attempts failing alike told once with their count",
       {{"127.0.0.5", {refused, refused, refused}, true}},
       {"127.0.0.5: connect: connection refused (3 attempts)"}},
      {"different causes in the order they came",
       {{"a.test", {timed_out, refused, timed_out}, true}},
       {"a.test: response: timed out after 60s (2 attempts)", "a.test: connect: connection refused (1 attempt)"}},
      {"steps in the order they failed",
       {{"a.test", {refused}, true}, {"traceroute", {{Phase::kNone, "signal: killed", ""}}, false}},
       {"a.test: connect: connection refused (1 attempt)", "traceroute: signal: killed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailedSteps failed;
    // The steps of a case share one object, which is what lets the last case check the order
    // across Add and AddAttempts.
    for (const Step& step : c.steps) {
      if (step.attempts) {
        failed.AddAttempts(step.subject, step.causes);
      } else {
        // front() needs at least one cause, so a step with attempts set to false must list one.
        failed.Add(step.subject, step.causes.front());
      }
    }
    EXPECT_EQ(failed.lines(), c.lines);
  }
}

}  // namespace
}  // namespace corvanta::diagnose
