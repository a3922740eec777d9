#include "app/diagnose/diagnose.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/console_capture.h"
#include "tests/support/temp_dir.h"

namespace corvanta::diagnose {
namespace {

using testing::ConsoleCapture;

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
    vantlib::Error err = RunDiagnoseConsole(vantlib::Context::Background(), c.path);
    EXPECT_EQ(err.message(), "failed to open log file: unable to open " + c.path + ": " + c.reason);
    EXPECT_EQ(console.text(), "");
  }
  EXPECT_TRUE(RunDiagnoseConsole(vantlib::Context::Background(), dir.Path("missing/x.log")).IsNotExist());
}

TEST(DiagnoseConsoleTest, InterruptedBeforeTheStartFailsAtTheDnsCheck) {
  auto ctx = vantlib::Context::WithCancel(vantlib::Context::Background());
  ctx.Cancel();
  ConsoleCapture console;
  vantlib::Error err = DiagnoseConsole(ctx);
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
