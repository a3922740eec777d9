// The live status line: the test-world build on a pseudo-terminal, read until the status
// line shows what the run waits for. The log file must hold exactly the transcript that a run
// on a pipe prints, and the finished screen that transcript and the causes of the failure.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"
#include "tests/support/test_world.h"
#include "tests/support/transcript.h"

namespace corvanta {
namespace {

using namespace std::chrono_literals;
using namespace testing::transcript;
using testing::Scenario;
using testing::TestWorld;
using testing::TracerouteMode;
namespace endpoint = testing::endpoint;

const std::string kLogName = "corvanta_diagnose_result.log";
const std::string kErase = "\r\x1b[2K";

// Where the last match of `pattern` in `text` starts, or npos.
size_t LastMatch(const std::string& text, const std::regex& pattern) {
  size_t last = std::string::npos;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    last = static_cast<size_t>(it->position(0));
  }
  return last;
}

// `text` as a pattern that matches it literally.
std::string Pattern(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.()\[\]])"), R"(\$&)");
}

struct Row {
  std::string name;
  Scenario scenario{};
  std::vector<std::string> env{};  // besides a terminal type
  std::string status;              // what the status line must show (a pattern)
  bool interrupt;                  // SIGINT once it shows
  std::string transcript;
  std::string causes;  // shown after the transcript, on the terminal only
};

class StatusLineE2E : public ::testing::Test {
 protected:
  // Runs the diagnosis with standard output on a terminal until it ends; `seen` is set once
  // the terminal received the status of `row`.
  testing::ChildResult RunOnTerminal(const TestWorld& world, const Row& row, bool& seen) {
    testing::ChildOptions options;
    options.env = world.ToolEnvironment(row.env);
    options.env->push_back("TERM=xterm-256color");
    options.args = {"diagnose"};
    options.cwd = terminal_dir_.path();
    options.stdout_terminal = true;
    options.time_limit = 300s;
    const std::regex status(row.status);
    options.on_output = [&](const std::string& out, pid_t pid) {
      if (seen || !std::regex_search(out, status)) return;
      seen = true;
      if (row.interrupt) ::kill(pid, SIGINT);
    };
    return testing::RunChild(CORVANTA_TESTWORLD_TOOL, options);
  }

  static std::string Masked(const std::string& text, std::string* problem) {
    return MaskInterfaces(text, problem);
  }

  testing::TempDir terminal_dir_;
  testing::TempDir pipe_dir_;
};

TEST_F(StatusLineE2E, ShowsTheWaitAndLeavesOnlyTheTranscript) {
  Scenario failing_second;
  failing_second.services[2] = endpoint::Respond(404, "missing\n");
  Scenario stalled_third;
  stalled_third.services[3] = endpoint::Stall();
  Scenario stuck_traceroute;
  stuck_traceroute.traceroute = TracerouteMode::kStuck;

  const std::vector<Row> rows = {
      {.name = "countdown before a retry",
       .scenario = failing_second,
       .status = "Next attempt at " + Pattern(TestWorld::ServiceHost(2)) +
                 R"( \(2/3\) in [12]s; last: status 404 Not Found)",
       .interrupt = false,
       .transcript = Heading() + DnsOk() + CertOk() + ServicesFailing({{2, ThreeTimes(StatusFailed(2, 404))}}) +
                     Interfaces() + TracerouteOk() + FailureTail(),
       .causes = Causes({"127.0.0.3: HTTP status: status 404 Not Found (3 attempts)"})},
      {.name = "stalled attempt, interrupted, without colour",
       .scenario = stalled_third,
       .env = {"NO_COLOR=1"},
       .status = "Waiting for " + Pattern(TestWorld::ServiceHost(3)) + R"( \(attempt 1/3\): \d+s of 60s)",
       .interrupt = true,
       .transcript = Heading() + DnsOk() + CertOk() + ServicesHeading() + Connected(1) + Connected(2) +
                     AccessFailed(3, "N/A") + Retry() + Canceled() + FailureTail(),
       .causes = Causes({"127.0.0.4: response: cancelled (1 attempt)"})},
      // The hop line does not fit the 80 columns beside the time and is cut.
      {.name = "traceroute's latest line, interrupted",
       .scenario = stuck_traceroute,
       .status = R"(Tracing route, \d+s of 500s:  1  localhost \(127\.0\.0\.1\)  0\.051 ms  0\.012 ms  \S*\.\.\.)",
       .interrupt = true,
       .transcript =
           Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() +
           TracerouteFailed(testing::CommandFailedText(testing::FixedTracerouteOutput(), "signal: killed")) +
           FailureTail(),
       .causes = Causes({"traceroute: signal: killed, 1  localhost (127.0.0.1)  0.051 ms  0.012 ms  ..."})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto* dir : {&terminal_dir_, &pipe_dir_}) ::unlink(dir->Path(kLogName).c_str());
    TestWorld world(row.scenario);
    ASSERT_EQ(world.failure(), "");
    bool seen = false;
    testing::ChildResult run = RunOnTerminal(world, row, seen);
    std::string problem;

    EXPECT_TRUE(seen) << run.out;
    EXPECT_TRUE(run.exited_with(1)) << run.exit_code << " " << run.err;
    EXPECT_EQ(Masked(testing::FinalScreen(run.out), &problem), Banner() + row.transcript + row.causes);
    const std::string log = testing::ReadFileText(terminal_dir_.Path(kLogName));
    EXPECT_EQ(Masked(log, &problem), row.transcript);
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    const std::regex status(row.status);
    EXPECT_FALSE(std::regex_search(run.err, status));
    // The status drawn last is erased again before the next line.
    EXPECT_GT(run.out.rfind(kErase), LastMatch(run.out, status));
    bool colour = row.env.empty();
    EXPECT_EQ(std::regex_search(run.out, std::regex("\x1b\\[2m" + row.status)), colour);
    if (!colour) {
      EXPECT_EQ(testing::WithoutLineErasing(run.out).find('\x1b'), std::string::npos) << "only erase sequences";
    }
    EXPECT_EQ(problem, "");

    // The same run on a pipe prints no status line: standard output and the log file are
    // the transcript itself.
    if (!row.interrupt) {
      std::vector<std::string> env = row.env;
      env.push_back("TERM=xterm-256color");
      testing::ExitInfo piped = testing::RunTool(world, {"diagnose"}, pipe_dir_.path(), env);
      EXPECT_EQ(piped.exit_code, 1);
      EXPECT_EQ(Masked(piped.out, &problem), Banner() + row.transcript);
      EXPECT_EQ(Masked(testing::ReadFileText(pipe_dir_.Path(kLogName)), &problem), row.transcript);
      EXPECT_EQ(problem, "");
    }
  }
}

}  // namespace
}  // namespace corvanta
