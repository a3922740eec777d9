/*
 * Runs real shell scripts through ExecCommandOutput and compares output and error text. One test
 * covers commands that end by themselves, with success, an exit status or a signal; the other
 * covers contexts that expire or are cancelled before the start, or expire while the command runs.
 */
#include "app/diagnose/command_output.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/test_world.h"

namespace corvanta::diagnose {
namespace {

using namespace std::chrono_literals;

// The whole script is one argument of -c, so the shell itself handles its quotes, redirections and
// semicolons.
vantlib::command::Command Shell(const std::string& script) { return {"/bin/sh", {"-c", script}, std::nullopt}; }

TEST(ExecCommandOutputTest, OutcomesAndMessages) {
  vantlib::Context root = vantlib::Context::Background();
  struct Case {
    const char* name;
    std::string script;
    std::string output;
    std::string error;
  };
  const std::vector<Case> cases = {
      {.name = "success keeps the output as written",
       .script = "echo head >&2; echo ' body '",
       .output = "head\n body \n",
       .error = ""},
      {.name = "success without output", .script = "true", .output = "", .error = ""},
      {.name = "exit status with output",
       .script = "echo bad option; exit 3",
       .output = "",
       .error = testing::CommandFailedText("bad option\n", "exit status 3")},
      {.name = "exit status without output",
       .script = "exit 1",
       .output = "",
       .error = testing::CommandFailedText("", "exit status 1")},
      {.name = "killed by a signal",
       .script = "kill -TERM $$",
       .output = "",
       .error = testing::CommandFailedText("", "signal: terminated")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandOutput result = ExecCommandOutput(root, Shell(c.script));
    // Empty for the failing cases: what the command printed goes into the error message and
    // failed_output instead.
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.err.message(), c.error);
  }
}

TEST(ExecCommandOutputTest, ContextsThatEnded) {
  // A zero timeout has run out before the command starts, which is what selects the "timed out"
  // wording.
  auto expired = vantlib::Context::WithTimeout(vantlib::Context::Background(), 0ms);
  CommandOutput timed_out = ExecCommandOutput(expired, Shell("echo never"));
  // The blank line is the empty output between the two line feeds of the message form.
  EXPECT_EQ(timed_out.err.message(), "command execution timed out; output:\n\ncontext deadline exceeded");
  EXPECT_TRUE(timed_out.err.Is(vantlib::ErrDeadlineExceeded()));
  expired.Cancel();

  auto cancelled = vantlib::Context::WithCancel(vantlib::Context::Background());
  cancelled.Cancel();
  // Cancellation is not an exceeded deadline, so the general failure wording applies although
  // nothing ran.
  CommandOutput not_started = ExecCommandOutput(cancelled, Shell("echo never"));
  EXPECT_EQ(not_started.err.message(), testing::CommandFailedText("", "context canceled"));

  // Killed at its limit: the kill is reported, so the second form.
  auto limited = vantlib::Context::WithTimeout(vantlib::Context::Background(), 300ms);
  auto started = std::chrono::steady_clock::now();
  // With exec, sleep takes over the shell's process, so the kill hits sleep itself and leaves no
  // child holding the output open.
  CommandOutput killed = ExecCommandOutput(limited, Shell("echo partial; exec sleep 30"));
  // Far below the 30 seconds of the sleep, so passing shows that the 300 ms limit ended the
  // command.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(killed.err.message(), testing::CommandFailedText("partial\n", "signal: killed"));
  limited.Cancel();
}

}  // namespace
}  // namespace corvanta::diagnose
