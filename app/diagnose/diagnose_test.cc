#include "app/diagnose/diagnose.h"

#include <gtest/gtest.h>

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
  const std::vector<Case> cases = {
      {dir.Path("missing/diagnose.log"), "no such file or directory"},
      {dir.path(), "is a directory"},
  };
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
  auto [ctx, cancel] = vantlib::Context::WithCancel(vantlib::Context::Background());
  cancel();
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
