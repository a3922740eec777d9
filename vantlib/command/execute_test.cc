/*
 * Runs real child processes through ExecuteWithTimeout and ExecuteWithContext and checks the
 * trimmed output, the exact error text and the wrapped error. Most tests write a shell script into
 * the fixture's temporary directory and run it by path or by name. Some change the environment or
 * the working directory, which belong to the whole process, and put them back before their checks,
 * so these tests must not run side by side in one process.
 */
#include "vantlib/command/execute.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "vantlib/command/process.h"

namespace vantlib::command {
namespace {

using namespace std::chrono_literals;
using corvanta::testing::TempDir;

class ExecuteTest : public ::testing::Test {
 protected:
  // Each script is named "tool", so a later call in the same test replaces the earlier one under
  // the same path.
  std::string Script(const std::string& body) { return dir_.WriteScript("tool", body); }
  TempDir dir_;
};

// Value and message are compared in every row, so a failure must leave the value empty. In the
// exit 7 row "\n  spaced out \n\n" is trimmed to "spaced out" and follows the run error; a bare
// exit 1 has no output, so its message ends at the status.
TEST_F(ExecuteTest, OutcomesAndErrorTexts) {
  struct Case {
    std::string body;
    std::vector<std::string> args;
    std::string output;
    std::string error;  // with {} for the script path
  } cases[] = {
      {.body = "printf '  14.5\\n'", .args = {"-productVersion"}, .output = "14.5", .error = ""},
      {.body = "echo 'only on stderr' >&2", .args = {}, .output = "only on stderr", .error = ""},
      {.body = "echo out; echo err >&2; echo out2", .args = {}, .output = "out\nerr\nout2", .error = ""},
      {.body = "echo 'bad option'; exit 1",
       .args = {"-x"},
       .output = "",
       .error = "unable to execute {} -x: exit status 1: bad option"},
      {.body = "exit 1", .args = {"a", "b c"}, .output = "", .error = "unable to execute {} a b c: exit status 1"},
      {.body = "printf '\\n  spaced out \\n\\n' >&2; exit 7",
       .args = {},
       .output = "",
       .error = "unable to execute {}: exit status 7: spaced out"},
      {.body = "echo dying; kill -TERM $$",
       .args = {},
       .output = "",
       .error = "unable to execute {}: signal: terminated: dying"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    std::string path = Script(c.body);
    Expected<std::string> result = ExecuteWithTimeout(10s, path, c.args);
    EXPECT_EQ(result.value, c.output);
    std::string want = c.error;
    if (auto at = want.find("{}"); at != std::string::npos) want.replace(at, 2, path);
    EXPECT_EQ(result.err.message(), want);
  }
}

TEST_F(ExecuteTest, ErrorWrapsTheRunError) {
  auto ctx = Context::WithCancel(Context::Background());
  // Cancelled before the call, so there is no output and the message ends with the run error,
  // which Is still finds through the wrapping.
  ctx.Cancel();
  Expected<std::string> result = ExecuteWithContext(ctx, Script("exit 0"), {});
  EXPECT_TRUE(result.err.Is(ErrCanceled()));
  EXPECT_EQ(result.err.message(), "unable to execute " + dir_.Path("tool") + ": context canceled");
}

TEST_F(ExecuteTest, ChildSeesOnlyTheFixedPath) {
  ::setenv("CORVANTA_EXECUTE_TEST", "not for children", 1);
  // env prints its whole environment, so an inherited variable would add a line and break the
  // exact comparison.
  Expected<std::string> by_path = ExecuteWithTimeout(10s, "/usr/bin/env", {});
  Expected<std::string> by_name = ExecuteWithTimeout(10s, "env", {});
  ::unsetenv("CORVANTA_EXECUTE_TEST");
  EXPECT_EQ(by_path.value, "PATH=/usr/bin:/usr/sbin:/bin:/sbin");
  EXPECT_EQ(by_name.value, "PATH=/usr/bin:/usr/sbin:/bin:/sbin");
  EXPECT_FALSE(by_name.err);
}

TEST_F(ExecuteTest, NameIsResolvedInTheToolsOwnPath) {
  Script("echo found; exit 2");
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (dir_.path() + ":" + old_path).c_str(), 1);
  // dir_ is on this process's PATH but not in kChildPath, so finding the script shows that the
  // lookup uses the caller's PATH.
  Expected<std::string> found = ExecuteWithTimeout(10s, "tool", {"x"});
  Expected<std::string> missing = ExecuteWithTimeout(10s, "corvanta-no-such-tool", {"a", "b"});
  ::setenv("PATH", old_path.c_str(), 1);
  // The command text carries the resolved path.
  EXPECT_EQ(found.err.message(), "unable to execute " + dir_.Path("tool") + " x: exit status 2: found");
  EXPECT_EQ(missing.err.message(),
            "unable to execute corvanta-no-such-tool a b: exec: \"corvanta-no-such-tool\": "
            "executable file not found in $PATH");
  EXPECT_EQ(missing.value, "");
}

TEST_F(ExecuteTest, ProgramInTheWorkingDirectoryIsNotRunThroughARelativePathEntry) {
  std::string marker = dir_.Path("ran");
  dir_.WriteScript("sw_vers", "touch " + marker + "; echo 99.0");
  TempDir empty;  // stands where the system's own copy would be
  auto cwd = std::filesystem::current_path();
  // Makes the "." entry of the PATH set below point at the directory holding sw_vers, so the
  // lookup finds the script and has to refuse it.
  std::filesystem::current_path(dir_.path());
  Expected<std::string> result;
  {
    corvanta::testing::ScopedEnv path("PATH", empty.path() + ":/bin:.");
    result = ExecuteWithTimeout(10s, "sw_vers", {"-productVersion"});
  }
  std::filesystem::current_path(cwd);
  EXPECT_EQ(result.value, "");
  EXPECT_EQ(result.err.message(),
            "unable to execute sw_vers -productVersion: exec: \"sw_vers\": cannot run executable found relative "
            "to current directory");
  EXPECT_TRUE(result.err.Is(ErrDot()));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ExecuteTest, LimitKillsARunningChild) {
  // exec puts sleep in the shell's own process, so the kill hits the sleeper and no grandchild
  // keeps the output open for 60 seconds.
  std::string path = Script("echo 'partial output'; exec sleep 60");
  auto start = std::chrono::steady_clock::now();
  Expected<std::string> result = ExecuteWithTimeout(1s, path, {});
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 1s);
  EXPECT_LT(elapsed, 5s);
  EXPECT_EQ(result.err.message(), "unable to execute " + path + ": signal: killed: partial output");
  EXPECT_EQ(result.value, "");
}

TEST_F(ExecuteTest, LimitOfZeroOrLessNeverStarts) {
  std::string marker = dir_.Path("ran");
  std::string path = Script("touch " + marker);
  for (auto limit : {0ns, -1ns}) {
    Expected<std::string> result = ExecuteWithTimeout(limit, path, {});
    // A child that had started would end with "signal: killed" as in the test above; the context's
    // own error shows that the limit was checked first.
    EXPECT_EQ(result.err.message(), "unable to execute " + path + ": context deadline exceeded");
    EXPECT_TRUE(result.err.Is(ErrDeadlineExceeded()));
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace vantlib::command
