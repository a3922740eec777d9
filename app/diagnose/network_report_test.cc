#include "app/diagnose/network_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "tests/support/console_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_world.h"

namespace corvanta::diagnose {
namespace {

using namespace std::chrono_literals;
using testing::ConsoleCapture;
using testing::TempDir;

// The absolute path keeps the shell independent of PATH, and the script travels as one argument
// after -c.
vantlib::command::Command Shell(const std::string& script) { return {"/bin/sh", {"-c", script}, std::nullopt}; }

TEST(ExecCommandOutputTest, OutcomesAndMessages) {
  vantlib::Context root = vantlib::Context::Background();
  struct Case {
    const char* name;
    std::string script;
    std::string output;
    std::string error;
  };
  // A failure leaves `output` empty and carries the text in its message. The first row writes to
  // standard error, then to standard output; "head" before " body " shows one shared capture in
  // the order written.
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
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.err.message(), c.error);
  }
}

TEST(ExecCommandOutputTest, ContextsThatEnded) {
  // A limit of 0 ms has passed before the start, so the script never runs. The empty capture
  // leaves the form's two line feeds next to each other, right before the cause.
  auto expired = vantlib::Context::WithTimeout(vantlib::Context::Background(), 0ms);
  CommandOutput timed_out = ExecCommandOutput(expired, Shell("echo never"));
  EXPECT_EQ(timed_out.err.message(), "command execution timed out; output:\n\ncontext deadline exceeded");
  EXPECT_TRUE(timed_out.err.Is(vantlib::ErrDeadlineExceeded()));
  expired.Cancel();

  // Cancelling is not a passed deadline, so this takes the "failed to execute" form although
  // nothing was started.
  auto cancelled = vantlib::Context::WithCancel(vantlib::Context::Background());
  cancelled.Cancel();
  CommandOutput not_started = ExecCommandOutput(cancelled, Shell("echo never"));
  EXPECT_EQ(not_started.err.message(), testing::CommandFailedText("", "context canceled"));

  // Killed at its limit: the kill is reported, so the second form.
  auto limited = vantlib::Context::WithTimeout(vantlib::Context::Background(), 300ms);
  auto started = std::chrono::steady_clock::now();
  // `exec` turns the shell itself into sleep; a separate sleep process could survive the shell's
  // kill and keep the output pipe open.
  CommandOutput killed = ExecCommandOutput(limited, Shell("echo partial; exec sleep 30"));
  // Far above the 300 ms limit and well below the 30 s sleep: a slow machine passes, a missed kill
  // does not.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(killed.err.message(), testing::CommandFailedText("partial\n", "signal: killed"));
  limited.Cancel();
}

// Puts a directory first on PATH for the lifetime of the object.
class PathOverride {
 public:
  explicit PathOverride(const std::string& dir) : saved_(getenv("PATH") ? getenv("PATH") : "") {
    // Replaces the whole value, so the system's directories are gone unless `dir` lists them.
    // Scripts then need built-ins or absolute paths, as with /bin/sleep below, and the flooding
    // test adds /usr/bin and /bin.
    setenv("PATH", dir.c_str(), 1);
  }
  ~PathOverride() { setenv("PATH", saved_.c_str(), 1); }

 private:
  // A copy, because setenv may invalidate the pointer that getenv returned.
  std::string saved_;
};

// Printed before the command starts, so the transcript has it after a failure too.
const std::string kTraceHeading = "\n--- Tracing route (Please wait, this can take a few minutes) ---\n";

TEST(TraceRouteConsoleTest, CopiesTheOutputAfterABlankLine) {
  TempDir dir;
  dir.WriteScript("traceroute", "echo \"traceroute to $1\" >&2\nprintf ' 1  hop'\n");
  PathOverride path(dir.path());
  ConsoleCapture console;
  vantlib::Error err = TraceRouteConsole(vantlib::Context::Background(), "cdn.test");
  EXPECT_FALSE(err);
  // A line break is added only where the output lacks one.
  EXPECT_EQ(console.text(), kTraceHeading + "\ntraceroute to cdn.test\n 1  hop\n");
}

// The exit status decides about success; text on standard error does not make a failure and is
// copied like the rest.
TEST(TraceRouteConsoleTest, HeadingOnlyOnStandardErrorSucceeds) {
  TempDir dir;
  dir.WriteScript("traceroute", "echo \"traceroute to $1, 30 hops max\" >&2\n");
  PathOverride path(dir.path());
  ConsoleCapture console;
  EXPECT_FALSE(TraceRouteConsole(vantlib::Context::Background(), "cdn.test"));
  EXPECT_EQ(console.text(), kTraceHeading + "\ntraceroute to cdn.test, 30 hops max\n");
}

// Hop names come from whoever answers their reverse look-ups. The lines and columns of the
// output stay; whatever else could steer the terminal is escaped, on success and in the error.
TEST(TraceRouteConsoleTest, ControlsInTheOutputAreEscaped) {
  // The shell's printf turns the octal escapes into raw bytes. \302\233 is U+009B in UTF-8 and
  // \342\200\256 is U+202E, so multi-byte characters are covered besides ESC, BEL and carriage
  // return.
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
    EXPECT_FALSE(TraceRouteConsole(vantlib::Context::Background(), "cdn.test"));
    EXPECT_EQ(console.text(), kTraceHeading + "\n" + shown);
  }
  // The same bytes with a failing exit status: the capture is escaped before it goes into the
  // error message.
  dir.WriteScript("traceroute", hostile + "exit 1\n");
  ConsoleCapture console;
  vantlib::Error err = TraceRouteConsole(vantlib::Context::Background(), "cdn.test");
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
    EXPECT_FALSE(TraceRouteConsole(vantlib::Context::Background(), "cdn.test"));
    // Compared inside EXPECT_TRUE so that a mismatch prints a size and not the whole text.
    EXPECT_TRUE(console.text() == kTraceHeading + "\n" + shown) << console.text().size() << " bytes";
  }
  dir.WriteScript("traceroute", testing::FloodingTracerouteScript(1));
  ConsoleCapture console;
  vantlib::Error err = TraceRouteConsole(vantlib::Context::Background(), "cdn.test");
  EXPECT_TRUE(err.message() == testing::CommandFailedText(shown, "exit status 1"))
      << err.message().size() << " bytes";
}

TEST(TraceRouteConsoleTest, HangingTracerouteIsKilledAtTheLimit) {
  TempDir dir;
  dir.WriteScript("traceroute", "echo started\nexec /bin/sleep 600\n");
  PathOverride path(dir.path());
  ConsoleCapture console;
  auto started = std::chrono::steady_clock::now();
  // Stands in for the default of 500 s. The script would sleep for 600 s, so a quick return with
  // "signal: killed" means the limit ended it.
  vantlib::Error err = TraceRouteConsole(vantlib::Context::Background(), "cdn.test", 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(err.message(), testing::CommandFailedText("started\n", "signal: killed"));
  EXPECT_EQ(console.text(), kTraceHeading);  // the error is the caller's to print
}

// The one directory on PATH is empty, so the search for the bare name finds nothing to start.
TEST(TraceRouteConsoleTest, MissingTracerouteFailsWithTheLookupReason) {
  TempDir dir;
  PathOverride path(dir.path());
  ConsoleCapture console;
  vantlib::Error err = TraceRouteConsole(vantlib::Context::Background(), "cdn.test");
  EXPECT_EQ(err.message(), testing::TracerouteModeError(testing::TracerouteMode::kMissing));
}

TEST(TraceRouteConsoleTest, TracerouteInTheWorkingDirectoryIsNotRun) {
  TempDir dir, empty;
  dir.WriteScript("traceroute", "touch " + dir.Path("ran") + "\necho ' 1  planted'\n");
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  vantlib::Error err;
  {
    // The first directory has no match, and "." then leads to the planted script. The expected
    // error shows that a match through a relative entry is refused.
    PathOverride path(empty.path() + ":.");  // stands where the system's own copy would be
    ConsoleCapture console;
    err = TraceRouteConsole(vantlib::Context::Background(), "cdn.test");
  }
  // Restored before `dir` goes out of scope, so later tests do not start in a directory that may
  // be gone.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(err.message(),
            testing::CommandFailedText(
                "", "exec: \"traceroute\": cannot run executable found relative to current directory"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("ran")));
}

TEST(NetworkConfigurationConsoleTest, ListsInterfacesUnderItsHeading) {
  ConsoleCapture console;
  ASSERT_FALSE(NetworkConfigurationConsole(vantlib::Context::Background()));
  const std::string heading = "\n--- Validating host network interfaces ---\n";
  ASSERT_EQ(console.text().substr(0, heading.size()), heading);
  // Three shapes: the interface line, an indented address with its prefix length, and an indented
  // hardware address. An empty flag list also matches.
  static const std::regex line(R"((\S+  mtu:\d+  flags:\[[a-z ]*\]|    [0-9a-f.:]+/\d+|    ether [0-9a-f:]+))");
  std::istringstream lines(console.text().substr(heading.size()));
  bool loopback_seen = false;
  for (std::string l; std::getline(lines, l);) {
    EXPECT_TRUE(std::regex_match(l, line)) << l;
    // Recognised by its flags, since the name differs between systems: lo on Linux, lo0 on macOS.
    if (l.find("flags:[up loopback") != std::string::npos) {
      loopback_seen = true;
      EXPECT_NE(console.text().find(l + "\n    127.0.0.1/8\n"), std::string::npos) << "address follows its name";
    }
  }
  EXPECT_TRUE(loopback_seen);
}

}  // namespace
}  // namespace corvanta::diagnose
