// The test helper that runs programs: streams, input, statuses and its time limit.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

namespace corvanta::testing {
namespace {

using namespace std::chrono_literals;

// Runs small sh scripts through RunChild and compares the result with what each script does to its
// streams, its exit status or signal, and its running time.
TEST(ChildProcessHelper, SeparatesStreamsAndFeedsInput) {
  ChildOptions options;
  options.args = {"-c", "cat; echo err >&2; exit 3"};
  // This is more than a Linux pipe holds by default (65536 bytes), so input must be fed while
  // output is read, or both sides block.
  options.stdin_data = std::string(200000, 'i');
  ChildResult result = RunChild("sh", options);
  EXPECT_EQ(result.out, std::string(200000, 'i'));
  EXPECT_EQ(result.err, "err\n");
  EXPECT_TRUE(result.exited_with(3));
}

TEST(ChildProcessHelper, ReportsSignalsAndTerminal) {
  ChildOptions options;
  options.args = {"-c", "if [ -t 1 ]; then echo tty; fi; printf 'a\\nb\\n'; kill -TERM $$"};
  options.stdout_terminal = true;
  ChildResult result = RunChild("sh", options);
  EXPECT_EQ(result.out, "tty\na\nb\n");  // raw: no carriage returns added
  EXPECT_EQ(result.signal, SIGTERM);
}

TEST(ChildProcessHelper, TimeLimitKillsTheWholeGroup) {
  ChildOptions options;
  // The background sleep shares the shell's output, so killing the shell alone would leave that
  // output open past the 10 s bound.
  options.args = {"-c", "sleep 60 & echo started; wait"};
  options.time_limit = 300ms;
  auto start = std::chrono::steady_clock::now();
  ChildResult result = RunChild("sh", options);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.out, "started\n");
  EXPECT_EQ(result.signal, SIGKILL);
}

}  // namespace
}  // namespace corvanta::testing
