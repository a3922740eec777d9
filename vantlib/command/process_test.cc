/*
 * Runs real shell scripts and system programs through RunCombined and checks the RunResult that
 * comes back: the captured output, the run error, whether the child started and whether the
 * context ended it. The scripts are written to a temporary directory, and their text sets the
 * timing, by sleeping, closing their output or opening a FIFO the test reads. Tests that end a run
 * early check wall time against generous bounds, so a missed kill fails them but a slow machine
 * does not. Several finish by asking the kernel whether this process still has a child, which
 * holds only if earlier runs were reaped too.
 */
#include "vantlib/command/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/family_watch.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_recorder.h"
#include "vantlib/base/bounded_text.h"

namespace vantlib::command {
namespace {

using namespace std::chrono_literals;
using corvanta::testing::TempDir;
using corvanta::testing::WaitRecorder;

// GoogleTest builds a new fixture for each test, so scripts, markers and FIFOs of one test are not
// seen by another.
class ProcessTest : public ::testing::Test {
 protected:
  RunResult Run(const std::string& body, std::optional<std::vector<std::string>> env = std::nullopt) {
    return RunCombined(Context::Background(), Command{dir_.WriteScript("script", body), {}, env});
  }
  // No child of this process is left, running or unreaped.
  static void ExpectNoChildLeft() {
    int status;
    // With WNOHANG, waitpid gives 0 while a child still runs and a pid for one that was left
    // unreaped; only a process with no children gets -1 with ECHILD.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
  TempDir dir_;
};

TEST_F(ProcessTest, OutputAndErrorsShareOnePipeInWriteOrder) {
  // Both streams are duplicates of one pipe end, which is what keeps the order; two pipes could
  // not tell whether b came before c. The last piece has no newline, and none may be added.
  RunResult result = Run("printf 'a\\n'; printf 'b\\n' >&2; printf 'c\\n'; printf 'd' >&2");
  EXPECT_EQ(result.output, "a\nb\nc\nd");
  EXPECT_FALSE(result.err);
  EXPECT_TRUE(result.started);
  ExpectNoChildLeft();
}

TEST_F(ProcessTest, ReadsOutputLargerThanThePipeBuffer) {
  const size_t size = kMaxCapturedOutput - 4;  // more than a pipe holds (64 KiB on Linux at most)
  // 65532 letters and the 4 bytes of "end\n" make 65536, exactly kMaxCapturedOutput, so the output
  // must come back whole and without a cut note.
  RunResult result = Run("head -c " + std::to_string(size) + " /dev/zero | tr '\\0' a; echo end >&2");
  EXPECT_FALSE(result.err);
  EXPECT_EQ(result.output, std::string(size, 'a') + "end\n");
}

// A program that prints without end (here 4 MB, then its error, then a failing exit) leaves
// the end of its output, from a line start, under a line that says how much went before.
TEST_F(ProcessTest, LongOutputKeepsItsEndAndSaysItWasCut) {
  RunResult result =
      Run("yes ' 9  * * *' | head -n 400000; echo 'last hop: * * *'; echo 'fatal: unreachable' >&2; exit 1");
  EXPECT_EQ(result.err.message(), "exit status 1");
  const std::string tail = " 9  * * *\nlast hop: * * *\nfatal: unreachable\n";
  // Each repeated line is 9 characters and a newline; the two closing lines are 16 and 19 bytes,
  // which gives the 35.
  const uint64_t total = 400000 * 10 + 35;
  ASSERT_TRUE(result.output.ends_with(tail)) << result.output.substr(0, 200);
  // The bytes after the first line, which is the note. Since this is measured from the output
  // itself, the number in the note and what was kept must add up to the total.
  size_t kept = result.output.size() - result.output.find('\n') - 1;
  EXPECT_TRUE(result.output.starts_with(text::CutNote(total - kept) + "\n ")) << result.output.substr(0, 200);
  EXPECT_LE(kept, kMaxCapturedOutput);
  // The last 65536 bytes hold the 35 closing ones, 6550 whole lines and 1 byte of the line before;
  // dropping that byte leaves 65535, within both bounds.
  EXPECT_GT(kept, kMaxCapturedOutput - 10);  // all but the line the cut fell into
}

TEST_F(ProcessTest, StandardInputIsTheNullDevice) {
  // cat returns at once because the null device is at its end from the start. With this process's
  // own input it could wait for a terminal or copy foreign text.
  RunResult result = Run("cat; echo done");
  EXPECT_FALSE(result.err);
  EXPECT_EQ(result.output, "done\n");
}

TEST_F(ProcessTest, RunErrorsNameTheExitStatusOrSignal) {
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {"echo out; exit 3", "exit status 3"},
      {"exit 1", "exit status 1"},
      {"kill -TERM $$", "signal: terminated"},
      {"kill -HUP $$", "signal: hangup"},
      {"kill -INT $$", "signal: interrupt"},
      {"kill -KILL $$", "signal: killed"},
      {"kill -USR1 $$", "signal: user defined signal 1"},
  };
  // A script that signals itself ends by that signal even if this process ignores it, as under
  // nohup, because the child is spawned with default signal handling.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    RunResult result = Run(c.body);
    EXPECT_EQ(result.err.message(), c.want);
    EXPECT_TRUE(result.started);
    // A script that kills itself and a child killed for its context both read "signal: killed";
    // only context_err tells them apart.
    EXPECT_FALSE(result.context_err);
  }
  ExpectNoChildLeft();
}

TEST_F(ProcessTest, ProgramIsLookedUpInThisProcesssPath) {
  RunResult found = RunCombined(Context::Background(), Command{"sh", {"-c", "echo $0"}, std::nullopt});
  EXPECT_FALSE(found.err);
  EXPECT_EQ(found.output, "sh\n");  // argv[0] is the name as given

  EXPECT_EQ(LookPath("sh").value.front(), '/');
  // A name with a slash is not checked for existence here; a missing file shows up only when the
  // spawn fails.
  EXPECT_EQ(LookPath("./relative/x").value, "./relative/x");

  // The last {} is an empty optional, so the environment is inherited; it does not mean an empty
  // environment.
  RunResult missing = RunCombined(Context::Background(), Command{"corvanta-no-such-program", {}, {}});
  EXPECT_EQ(missing.err.message(), "exec: \"corvanta-no-such-program\": executable file not found in $PATH");
  EXPECT_TRUE(missing.err.Is(ErrNotFound()));
  EXPECT_FALSE(missing.started);
}

// A program planted where PATH reaches it only through the working directory (as /tmp, or
// a directory below it) is not run, wherever that entry stands.
TEST_F(ProcessTest, ProgramFoundThroughARelativePathEntryIsNotRun) {
  const std::string marker = dir_.Path("ran");
  // One copy is reached through "." or an empty entry, the other through "sub".
  for (const char* at : {"corvanta-planted", "sub/corvanta-planted"}) dir_.WriteScript(at, "touch " + marker);
  TempDir trusted;
  trusted.WriteScript("corvanta-planted", "echo trusted");
  auto cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process. The checks in the loop are EXPECTs, which
  // do not return, so the line that restores it is reached after a failed case too.
  std::filesystem::current_path(dir_.path());

  const std::string refused =
      "exec: \"corvanta-planted\": cannot run executable found relative to current directory";
  // For example, "/usr/bin::/bin" splits into "/usr/bin", "" and "/bin"; the empty entry becomes
  // ".", the planted file is found there and refused, and "/bin" is not tried. A relative entry
  // without a match, such as "missing", is just passed over.
  struct Case {
    std::string path;
    std::string error;  // empty: the trusted program runs
  } cases[] = {
      {"/usr/bin:/bin:.", refused},      {"/usr/bin:/bin:", refused},  // an empty entry is the working directory
      {"/usr/bin::/bin", refused},       {":/usr/bin", refused},
      {"sub:/usr/bin", refused},         {"./sub", refused},
      {trusted.path() + ":.", ""},  // found in an absolute entry first
      {"missing:" + trusted.path(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    corvanta::testing::ScopedEnv path("PATH", c.path);
    RunResult result = RunCombined(Context::Background(), Command{"corvanta-planted", {}, std::nullopt});
    EXPECT_EQ(result.err.message(), c.error);
    EXPECT_EQ(result.err.Is(ErrDot()), !c.error.empty());
    EXPECT_EQ(result.output, c.error.empty() ? "trusted\n" : "");
  }
  std::filesystem::current_path(cwd);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessTest, StartFailuresGiveTheSystemText) {
  std::string not_executable = dir_.WriteFile("plain", "echo hi\n", 0644);
  struct Case {
    std::string program;
    std::string want;
  } cases[] = {
      {dir_.Path("missing"), "no such file or directory"},
      {not_executable, "permission denied"},
  };
  // Both paths skip the PATH search, so these texts come from the error code posix_spawn returns.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    RunResult result = RunCombined(Context::Background(), Command{c.program, {}, {}});
    EXPECT_EQ(result.err.message(), c.want);
    EXPECT_FALSE(result.started);
  }
}

TEST_F(ProcessTest, EnvironmentIsReplacedOrInherited) {
  // env is run directly, since a shell in between could add variables of its own to the exact list
  // expected.
  RunResult replaced =
      RunCombined(Context::Background(), Command{"/usr/bin/env", {}, std::vector<std::string>{"A=1", "B=two"}});
  EXPECT_EQ(replaced.output, "A=1\nB=two\n");

  ::setenv("CORVANTA_PROCESS_TEST", "inherited", 1);
  RunResult inherited = RunCombined(Context::Background(), Command{"/usr/bin/env", {}, std::nullopt});
  ::unsetenv("CORVANTA_PROCESS_TEST");
  EXPECT_NE(inherited.output.find("CORVANTA_PROCESS_TEST=inherited\n"), std::string::npos);
}

TEST_F(ProcessTest, ChildInheritsNoOtherDescriptor) {
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  // 0 to 2 are open in the child anyway, so only a higher number proves anything.
  ASSERT_GE(leaky, 3);
  std::string probe =
      "if { true <&" + std::to_string(leaky) + "; } 2>/dev/null; then echo open; else echo closed; fi";
  RunResult result = Run(probe);
  ::close(leaky);
  EXPECT_EQ(result.output, "closed\n");
}

TEST_F(ProcessTest, ContextEndedBeforeStartNeverStarts) {
  auto ctx = Context::WithCancel(Context::Background());
  ctx.Cancel();
  std::string marker = dir_.Path("ran");
  // RunCombined looks at the context after the look-up and before the spawn, so here err is the
  // context's own error, not a signal text.
  RunResult result = RunCombined(ctx, Command{dir_.WriteScript("s", "touch " + marker), {}, {}});
  EXPECT_TRUE(result.err.Is(ErrCanceled()));
  EXPECT_EQ(result.err.message(), "context canceled");
  EXPECT_FALSE(result.started);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessTest, ChildIsKilledWhenTheContextEnds) {
  auto ctx = Context::WithTimeout(Context::Background(), 300ms);
  auto start = std::chrono::steady_clock::now();
  // exec turns the shell into sleep, so the sleeping process is the child itself.
  RunResult result = RunCombined(ctx, Command{dir_.WriteScript("s", "echo started; exec sleep 60"), {}, {}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(result.err.message(), "signal: killed");  // the kill, not the time limit
  EXPECT_FALSE(result.err.Is(ErrDeadlineExceeded()));
  EXPECT_TRUE(result.context_err.Is(ErrDeadlineExceeded()));
  EXPECT_EQ(result.output, "started\n");
  EXPECT_TRUE(result.started);
  ExpectNoChildLeft();
  ctx.Cancel();
}

TEST_F(ProcessTest, CancellationKillsAtOnce) {
  auto ctx = Context::WithCancel(Context::Background());
  std::string ready = dir_.Path("ready");
  // Opening a FIFO to read blocks until a writer opens it, so the cancellation cannot come before
  // the script runs.
  ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
  std::thread canceller([&] {
    int fd = ::open(ready.c_str(), O_RDONLY);  // returns once the script opens it
    char line[16];
    [[maybe_unused]] ssize_t n = ::read(fd, line, sizeof line);
    ::close(fd);
    ctx.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  RunResult result =
      RunCombined(ctx, Command{dir_.WriteScript("s", "echo ready > " + ready + "; exec sleep 60"), {}, {}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Joined before any return: destroying a joinable thread would terminate the program, and the
  // thread uses ctx by reference.
  canceller.join();
  EXPECT_EQ(result.err.message(), "signal: killed");
  EXPECT_TRUE(result.context_err.Is(ErrCanceled()));
  ExpectNoChildLeft();
}

TEST_F(ProcessTest, DescendantHoldingThePipeDoesNotOutlastTheLimit) {
  // The script ends at once, but a background descendant keeps the output pipe open.
  auto ctx = Context::WithTimeout(Context::Background(), 300ms);
  auto start = std::chrono::steady_clock::now();
  RunResult result = RunCombined(ctx, Command{dir_.WriteScript("s", "sleep 30 & echo x"), {}, {}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The exited script stays unreaped while its output is collected. At 300 ms its group is killed,
  // which ends the sleep, but the script's status is still exit 0, so RunCombined clears
  // context_err and reports no error.
  EXPECT_FALSE(result.err);  // the script itself succeeded
  EXPECT_EQ(result.output, "x\n");
  ctx.Cancel();
}

// What a child starts runs in the child's process group and ends with it, whether the child's
// context ends or the program ends every child at once.
TEST_F(ProcessTest, WhatTheChildStartedEndsWithIt) {
  struct Case {
    const char* name;
    bool by_context;
  } cases[] = {{"context", true}, {"all-at-once", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    corvanta::testing::FamilyWatch family(dir_.Path(std::string(c.name) + ".fifo"));
    ASSERT_TRUE(family.ready());
    const std::string script = dir_.WriteScript(c.name, family.SpawningScript());
    auto ctx = Context::WithCancel(Context::Background());
    RunResult result;
    std::thread runner([&] { result = RunCombined(ctx, Command{script, {}, {}}); });
    // KillRunningChildren reaches only children already listed, and a kill before the grandchild
    // exists would prove nothing about the group.
    EXPECT_TRUE(family.WaitForStart(30s));
    if (c.by_context) {
      ctx.Cancel();
    } else {
      KillRunningChildren();
    }
    bool ended = family.WaitForEnd(30s);
    EXPECT_TRUE(ended) << "the child's own child still runs";
    if (!ended) ctx.Cancel();  // the runner returns either way
    // result is written by the runner thread, so it may be read only after this.
    runner.join();
    EXPECT_EQ(result.err.message(), "signal: killed");
    EXPECT_EQ(static_cast<bool>(result.context_err), c.by_context);
  }
  ExpectNoChildLeft();
}

TEST_F(ProcessTest, ChildThatClosesItsOutputEarlyIsStillAwaited) {
  // The pipe closes about 0.2 s before the exit. Taking the end of output for the end of the child
  // would lose status 4.
  RunResult result = Run("echo early; exec >&- 2>&-; sleep 0.2; exit 4");
  EXPECT_EQ(result.output, "early\n");
  EXPECT_EQ(result.err.message(), "exit status 4");
  ExpectNoChildLeft();
}

TEST_F(ProcessTest, WaitReportsCarryTheOutputSoFarAndKeepComingWhileTheChildIsQuiet) {
  auto parent = Context::WithTimeout(Context::Background(), 60s);
  // Three reports after the line arrived: the later two can only come from the runner's
  // own wake-ups, since the child says nothing more.
  size_t after_line = 0;
  auto recorder = std::make_shared<WaitRecorder>([&](size_t, std::string_view output) {
    // Reports made before the line arrives carry empty output and are not counted.
    if (output == "hop 1\n" && ++after_line == 3) parent.Cancel();
  });
  RunResult result = RunCombined(Context::WithObserver(parent, recorder),
                                 Command{dir_.WriteScript("s", "echo 'hop 1'; exec sleep 600"), {}, {}});
  // If the reports stopped coming, the 60 s limit would end the run instead and this would be a
  // deadline error.
  EXPECT_TRUE(result.context_err.Is(ErrCanceled())) << result.context_err.message();
  EXPECT_EQ(result.output, "hop 1\n");
  for (const std::string& output : recorder->reports) EXPECT_TRUE(output.empty() || output == "hop 1\n") << output;
  ExpectNoChildLeft();
}

}  // namespace
}  // namespace vantlib::command
