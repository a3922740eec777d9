// The causes at the end of a failed run: on a terminal, after the failure tail, why each failed
// step failed; never in the log file, on a pipe, on a dumb terminal, or after a passing run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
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
using testing::DnsMode;
using testing::Scenario;
using testing::TestWorld;
using testing::TracerouteMode;

const std::string kLogName = "corvanta_diagnose_result.log";

struct Row {
  std::string name;
  Scenario scenario{};
  std::vector<std::string> env{};  // besides the world's
  bool terminal;
  int exit_code;
  std::string transcript{};
  std::string after{};  // what the screen shows after the transcript
  bool dim = false;     // the block is written dim
};

class CausesBlockE2E : public ::testing::Test {
 protected:
  testing::ChildResult Run(const TestWorld& world, const Row& row) {
    ::unlink(dir_.Path(kLogName).c_str());
    testing::ChildOptions options;
    options.env = world.ToolEnvironment(row.env);
    options.args = {"diagnose"};
    options.cwd = dir_.path();
    options.stdout_terminal = row.terminal;
    options.time_limit = 120s;
    return testing::RunChild(CORVANTA_TESTWORLD_TOOL, options);
  }

  testing::TempDir dir_;
};

TEST_F(CausesBlockE2E, FailedRunOnATerminalEndsWithItsCauses) {
  Scenario untrusted_and_traceroute;
  untrusted_and_traceroute.service_chains[4] = "untrusted";
  untrusted_and_traceroute.traceroute = TracerouteMode::kFailing;
  Scenario nxdomain;
  nxdomain.dns = DnsMode::kNxdomain;
  const std::string dns_failed = Heading() + DnsFailed() + FailureTail();
  const std::string dns_causes = Causes({"DNS: name lookup: NXDOMAIN"});

  const std::vector<Row> rows = {
      // Both cause lines are longer than the 80 columns and are cut, the last column left free.
      {.name = "colour",
       .scenario = untrusted_and_traceroute,
       .env = {"TERM=xterm-256color"},
       .terminal = true,
       .exit_code = 1,
       .transcript = Heading() + DnsOk() + CertOk() + ServicesFailing({{4, ThreeTimes(AccessFailed(4, "N/A"))}}) +
                     Interfaces() + TracerouteFailed(testing::TracerouteModeError(TracerouteMode::kFailing)) +
                     FailureTail(),
       .after = Causes({"127.0.0.5: certificate verification: certificate not trusted, issuer CN=Un...",
                        "traceroute: exit status 2, Cannot handle \"host\" cmdline arg `127.0.0.1' on..."}),
       .dim = true},
      {.name = "no colour",
       .scenario = nxdomain,
       .env = {"TERM=xterm-256color", "NO_COLOR=1"},
       .terminal = true,
       .exit_code = 1,
       .transcript = dns_failed,
       .after = dns_causes},
      // Colour needs no terminal type, and a block of plain lines none either.
      {.name = "no terminal type",
       .scenario = nxdomain,
       .terminal = true,
       .exit_code = 1,
       .transcript = dns_failed,
       .after = dns_causes,
       .dim = true},
      {.name = "dumb terminal",
       .scenario = nxdomain,
       .env = {"TERM=dumb"},
       .terminal = true,
       .exit_code = 1,
       .transcript = dns_failed},
      {.name = "pipe",
       .scenario = nxdomain,
       .env = {"TERM=xterm-256color"},
       .terminal = false,
       .exit_code = 1,
       .transcript = dns_failed},
      {.name = "passing run",
       .scenario = {},
       .env = {"TERM=xterm-256color"},
       .terminal = true,
       .exit_code = 0,
       .transcript = Heading() + DnsOk() + CertOk() + ServicesOk() + Interfaces() + TracerouteOk() + Complete()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestWorld world(row.scenario);
    ASSERT_EQ(world.failure(), "");
    testing::ChildResult run = Run(world, row);
    std::string problem;
    EXPECT_TRUE(run.exited_with(row.exit_code)) << run.exit_code << " " << run.err;
    const std::string shown = row.terminal ? testing::FinalScreen(run.out) : run.out;
    EXPECT_EQ(MaskInterfaces(shown, &problem), Banner() + row.transcript + row.after);
    EXPECT_EQ(MaskInterfaces(testing::ReadFileText(dir_.Path(kLogName)), &problem), row.transcript);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(run.err.find("Why the failed steps"), std::string::npos);
    EXPECT_EQ(run.out.find("\x1b[2mWhy the failed steps") != std::string::npos, row.dim);
    if (row.name == "no colour") {
      EXPECT_EQ(testing::WithoutLineErasing(run.out).find('\x1b'), std::string::npos)
          << "only a status line's erasing";
    }
  }
}

}  // namespace
}  // namespace corvanta
