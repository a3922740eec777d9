#include "app/diagnose/traceroute.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "tests/support/console_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_world.h"

namespace corvanta::diagnose {
namespace {

using namespace std::chrono_literals;
using testing::ConsoleCapture;
using testing::TempDir;

// Puts a directory first on PATH for the lifetime of the object.
class PathOverride {
 public:
  explicit PathOverride(const std::string& dir) : saved_(getenv("PATH") ? getenv("PATH") : "") {
    setenv("PATH", dir.c_str(), 1);
  }
  ~PathOverride() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

const std::string kTraceHeading = "\n--- Tracing route (Please wait, this can take a few minutes) ---\n";

TEST(TraceRouteConsoleTest, CopiesTheOutputAfterABlankLine) {
  TempDir dir;
  dir.WriteScript("traceroute", "echo \"traceroute to $1\" >&2\nprintf ' 1  hop'\n");
  PathOverride path(dir.path());
  ConsoleCapture console;
  vantlib::Error err = TraceRouteConsole(vantlib::Context::Background(), console.printer(), "cdn.test");
  EXPECT_FALSE(err);
  // A line break is added only where the output lacks one.
  EXPECT_EQ(console.text(), kTraceHeading + "\ntraceroute to cdn.test\n 1  hop\n");
}

TEST(TraceRouteConsoleTest, HeadingOnlyOnStandardErrorSucceeds) {
  TempDir dir;
  dir.WriteScript("traceroute", "echo \"traceroute to $1, 30 hops max\" >&2\n");
  PathOverride path(dir.path());
  ConsoleCapture console;
  EXPECT_FALSE(TraceRouteConsole(vantlib::Context::Background(), console.printer(), "cdn.test"));
  EXPECT_EQ(console.text(), kTraceHeading + "\ntraceroute to cdn.test, 30 hops max\n");
}

// Hop names come from whoever answers their reverse look-ups. The lines and columns of the
// output stay; whatever else could steer the terminal is escaped, on success and in the error.
TEST(TraceRouteConsoleTest, ControlsInTheOutputAreEscaped) {
  const std::string hostile =
      "printf ' 1  evil\\033]0;pwned\\007.test (192.0.2.1)\\t0.1 ms\\r\\n'\n"
      "printf ' 2  \\302\\233' && printf '31mred\\342\\200\\256.test\\n'\n";
  const std::string shown =
      " 1  evil\\x1b]0;pwned\\a.test (192.0.2.1)\t0.1 ms\\r\n"
      " 2  \\u009b31mred\\u202e.test\n";
  TempDir dir;
  PathOverride path(dir.path());
  {
    dir.WriteScript("traceroute", hostile);
    ConsoleCapture console;
    EXPECT_FALSE(TraceRouteConsole(vantlib::Context::Background(), console.printer(), "cdn.test"));
    EXPECT_EQ(console.text(), kTraceHeading + "\n" + shown);
  }
  dir.WriteScript("traceroute", hostile + "exit 1\n");
  ConsoleCapture console;
  vantlib::Error err = TraceRouteConsole(vantlib::Context::Background(), console.printer(), "cdn.test");
  EXPECT_EQ(err.message(), testing::CommandFailedText(shown, "exit status 1"));
}

// A traceroute that prints 30 MB: the transcript, or the error when it fails, shows the end of
// its output under a note of how much was left out.
TEST(TraceRouteConsoleTest, FloodingTracerouteShowsTheEndOfItsOutput) {
  const std::string shown = testing::FloodingTracerouteKept();
  TempDir dir;
  PathOverride path(dir.path() + ":/usr/bin:/bin");
  {
    dir.WriteScript("traceroute", testing::FloodingTracerouteScript(0));
    ConsoleCapture console;
    EXPECT_FALSE(TraceRouteConsole(vantlib::Context::Background(), console.printer(), "cdn.test"));
    EXPECT_TRUE(console.text() == kTraceHeading + "\n" + shown) << console.text().size() << " bytes";
  }
  dir.WriteScript("traceroute", testing::FloodingTracerouteScript(1));
  ConsoleCapture console;
  vantlib::Error err = TraceRouteConsole(vantlib::Context::Background(), console.printer(), "cdn.test");
  EXPECT_TRUE(err.message() == testing::CommandFailedText(shown, "exit status 1"))
      << err.message().size() << " bytes";
}

TEST(TraceRouteConsoleTest, HangingTracerouteIsKilledAtTheLimit) {
  TempDir dir;
  dir.WriteScript("traceroute", "echo started\nexec /bin/sleep 600\n");
  PathOverride path(dir.path());
  ConsoleCapture console;
  auto started = std::chrono::steady_clock::now();
  vantlib::Error err = TraceRouteConsole(vantlib::Context::Background(), console.printer(), "cdn.test", 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(err.message(), testing::CommandFailedText("started\n", "signal: killed"));
  EXPECT_EQ(console.text(), kTraceHeading);  // the error is the caller's to print
}

TEST(TraceRouteConsoleTest, MissingTracerouteFailsWithTheLookupReason) {
  TempDir dir;
  PathOverride path(dir.path());
  ConsoleCapture console;
  vantlib::Error err = TraceRouteConsole(vantlib::Context::Background(), console.printer(), "cdn.test");
  EXPECT_EQ(err.message(), testing::TracerouteModeError(testing::TracerouteMode::kMissing));
}

TEST(TraceRouteConsoleTest, TracerouteInTheWorkingDirectoryIsNotRun) {
  TempDir dir, empty;
  dir.WriteScript("traceroute", "touch " + dir.Path("ran") + "\necho ' 1  planted'\n");
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  vantlib::Error err;
  {
    PathOverride path(empty.path() + ":.");  // stands where the system's own copy would be
    ConsoleCapture console;
    err = TraceRouteConsole(vantlib::Context::Background(), console.printer(), "cdn.test");
  }
  std::filesystem::current_path(cwd);
  EXPECT_EQ(err.message(),
            testing::CommandFailedText(
                "", "exec: \"traceroute\": cannot run executable found relative to current directory"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("ran")));
}

}  // namespace
}  // namespace corvanta::diagnose
