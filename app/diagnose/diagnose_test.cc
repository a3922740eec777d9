#include "app/diagnose/diagnose.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "app/diagnose/diagnose_command.h"
#include "tests/support/captured_log.h"
#include "tests/support/console_capture.h"
#include "tests/support/stdout_redirect.h"
#include "tests/support/temp_dir.h"

namespace corvanta::diagnose {
namespace {

using testing::ConsoleCapture;

// The test-world build's targets, the transcript appended to `log_path`.
RunTargets LoggingTo(const std::string& log_path) {
  RunTargets targets = BuiltInTargets();
  targets.log_path = log_path;
  return targets;
}

TEST(RunDiagnoseConsoleTest, UnopenableLogFileRunsNoTest) {
  testing::TempDir dir;
  struct Case {
    std::string path;
    std::string reason;
  };
  std::vector<Case> cases = {
      {dir.Path("missing/diagnose.log"), "no such file or directory"},
      {dir.path(), "is a directory"},
      {dir.Path("pipe.log"), "named pipe without a reader"},  // a clear error instead of a hang
  };
  ASSERT_EQ(::mkfifo(dir.Path("pipe.log").c_str(), 0666), 0);
  if (::geteuid() == 0) {
    // Planted in a directory like /tmp by another user, for a run under sudo.
    std::string shared = dir.Path("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    std::string victim = dir.WriteFile("victim", "");
    ASSERT_EQ(::symlink(victim.c_str(), (shared + "/diagnose.log").c_str()), 0);
    ASSERT_EQ(::lchown((shared + "/diagnose.log").c_str(), 65534, 65534), 0);
    cases.push_back({shared + "/diagnose.log", "symbolic link owned by another user"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ConsoleCapture console;
    vantlib::Error err = RunDiagnoseConsole(vantlib::Context::Background(), console.printer(), LoggingTo(c.path));
    EXPECT_EQ(err.message(), "failed to open log file: unable to open " + c.path + ": " + c.reason);
    EXPECT_EQ(console.text(), "");
  }
  EXPECT_TRUE(RunDiagnoseConsole(vantlib::Context::Background(), console::StdoutPrinter(),
                                 LoggingTo(dir.Path("missing/x.log")))
                  .IsNotExist());
}

// A log that lost part of the transcript is told once, when the run ends; the result stays
// that of the tests.
TEST(RunDiagnoseConsoleTest, ALogThatCouldNotBeWrittenIsToldOnceAtTheEnd) {
  testing::TempDir dir;
  const std::string limited = dir.WriteFile("limited.log", "earlier run\n");
  struct Case {
    std::string path;
    rlim_t size_limit;  // of the process's files
    std::string told;   // the warning; empty: none
  };
  const std::vector<Case> cases = {
      {"/dev/full", RLIM_INFINITY, "could not write the log file /dev/full: no space left on device"},
      // Past the limit in the middle of the first line; the rest of the run fails too.
      {limited, 20, "could not write the log file " + limited + ": file too large"},
      {dir.Path("fine.log"), RLIM_INFINITY, ""},
      {"/dev/null", RLIM_INFINITY, ""},
  };
  auto ctx = vantlib::Context::WithCancel(vantlib::Context::Background());
  ctx.Cancel();  // the sequence ends after its first step
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::CapturedLog log;
    vantlib::Error err;
    {
      // Not a file, so the size limit leaves the terminal side alone.
      testing::StdoutRedirect out("/dev/null");
      ASSERT_TRUE(out.ok());
      struct rlimit saved {};
      ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
      struct rlimit limit = saved;
      limit.rlim_cur = c.size_limit;
      auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
      err = RunDiagnoseConsole(ctx, console::StdoutPrinter(), LoggingTo(c.path));
      ::setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, old_handler);
    }
    EXPECT_TRUE(err.Is(ErrDiagnoseFailed())) << err.message();
    std::vector<nlohmann::json> lines = log.Lines();
    if (c.told.empty()) {
      EXPECT_TRUE(lines.empty()) << log.Text();
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << log.Text();
    EXPECT_EQ(lines[0]["level"], "warn");
    EXPECT_EQ(lines[0]["message"], c.told);
  }
  EXPECT_EQ(testing::ReadFileText(limited), "earlier run\n--------");
}

TEST(DiagnoseConsoleTest, InterruptedBeforeTheStartFailsAtTheDnsCheck) {
  auto ctx = vantlib::Context::WithCancel(vantlib::Context::Background());
  ctx.Cancel();
  ConsoleCapture console;
  vantlib::Error err = DiagnoseConsole(ctx, console.printer(), BuiltInTargets());
  EXPECT_TRUE(err.Is(ErrDiagnoseFailed()));
  EXPECT_EQ(err.message(), "diagnose failed");
  EXPECT_EQ(console.text(),
            "-----------------------------------------------\n"
            "|         Testing Corvanta connectivity       |\n"
            "-----------------------------------------------\n"
            "\n--- Testing DNS Resolution ---\n"
            " [ ERROR: DNS resolution failed. ]\n"
            " [ ERROR: Failed to complete network connectivity tests. ]\n"
            "\n** For help, please send the log to the Corvanta Team at support@corvanta.test **\n");
}

}  // namespace
}  // namespace corvanta::diagnose
