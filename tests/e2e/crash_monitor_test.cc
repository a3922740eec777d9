// The crash monitor seen from outside: a program that starts error reporting like the tool
// (tests/bugsnag_probe) runs against the local collector.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/build_settings.h"
#include "tests/support/bugsnag_collector.h"
#include "tests/support/monitored_run.h"
#include "tests/support/spawned_process.h"
#include "tests/support/temp_dir.h"
#include "vantlib/bugsnag/event_bounds.h"
#include "vantlib/crash/crash_text_keeper.h"

namespace corvanta::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Runs the probe program in a named mode, lets it crash, be killed or only print, and then checks
// three things against each other: how the process ended, what reached its standard error, and
// what the collector received. Each test owns a BugsnagCollector, which must exist before the
// probe because the probe's environment is made from it. Finish() comes before the checks, as it
// yields the exit state and the complete error text. KillWaitingProbe serves the tests that send a
// signal from outside; the parameterised test covers the probe's own failures.
SpawnedProcess::Options Probe(const std::string& mode, const BugsnagCollector& collector, int stdout_fd = -1,
                              int stdin_fd = -1) {
  return {{BUGSNAG_PROBE, mode}, ReportingEnvironment(collector), stdout_fd, stdin_fd};
}

// Reads one byte at a time, so nothing after the line break is taken from the descriptor. End of
// file or a read error also ends the line, and what came before it is returned, perhaps an empty
// string.
std::string ReadLineFrom(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Runs the probe in MODE until it says it is waiting and the monitor has announced its
// start-up session, then sends SIGNAL to the application.
void KillWaitingProbe(const std::string& mode, BugsnagCollector& collector, int signal,
                      SpawnedProcess::Outcome* outcome) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  SpawnedProcess probe(Probe(mode, collector, out[1]));
  // With this copy of the write end left open, the read below could not see end of file if the
  // probe died without a word, and the test would hang.
  close(out[1]);
  std::string said = probe.started() ? ReadLineFrom(out[0]) : "";
  close(out[0]);
  // A fatal assertion leaves only this function, with *outcome not filled in, so callers wrap the
  // call in ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_EQ(said, "waiting");
  ASSERT_TRUE(collector.WaitForRequests(1, 30s));
  kill(probe.pid(), signal);
  *outcome = probe.Finish();
}

// Checks what crash reports have in common, whatever signal or exception caused them; only the
// class and the message differ by case. The checks are not fatal, so one run shows every field
// that is wrong.
void ExpectCrashReport(const json& event, const std::string& error_class, const std::string& message) {
  EXPECT_EQ(event["exceptions"][0]["errorClass"], error_class);
  EXPECT_EQ(event["exceptions"][0]["message"], message);
  EXPECT_EQ(event["severity"], "error");
  EXPECT_EQ(event["severityReason"]["type"], "unhandledPanic");
  EXPECT_EQ(event["unhandled"], true);
  EXPECT_EQ(event["app"]["type"], "CorvantaSupport");
  EXPECT_EQ(event["app"]["version"], std::string(Settings().product_version));
  EXPECT_EQ(event["app"]["releaseStage"], "production");
  EXPECT_TRUE(event["metaData"].contains("User") && event["metaData"].contains("Device"));
  EXPECT_FALSE(event["exceptions"][0]["stacktrace"].empty());
}

TEST(CrashMonitorTest, KilledBySegvIsReportedAfterTheApplicationEnded) {
  BugsnagCollector collector;
  SpawnedProcess::Outcome outcome;
  ASSERT_NO_FATAL_FAILURE(KillWaitingProbe("wait", collector, SIGSEGV, &outcome));

  ASSERT_TRUE(outcome.killed_by(SIGSEGV));
  EXPECT_EQ(outcome.err.rfind("fatal error: segmentation violation\n\nthread ", 0), 0u) << outcome.err;
  auto lines = LogLines(outcome.err);
  // The crash text stands in the same stream but does not count as a log line, so one entry means
  // that the crash was logged once.
  ASSERT_EQ(lines.size(), 1u) << outcome.err;
  EXPECT_EQ(lines[0]["level"], "error");
  EXPECT_EQ(lines[0]["category"], "support crash");
  EXPECT_EQ(lines[0]["message"], "segmentation violation");

  auto events = ReportedEvents(collector);
  ASSERT_EQ(events.size(), 1u);
  ExpectCrashReport(events[0], "support crash", "segmentation violation");
  auto sessions = collector.RequestsTo("/sessions");
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["headers"]["Bugsnag-Payload-Version"], "1.0");
  EXPECT_EQ(sessions[0]["body"]["sessionCounts"][0]["sessionsStarted"], 1);
  // The event carries its session's counts with itself included, hence 1 and not 0.
  EXPECT_EQ(events[0]["session"]["events"]["unhandled"], 1);
  // Events go to "/" and sessions to "/sessions", and the two payloads have different version
  // numbers.
  EXPECT_EQ(collector.RequestsTo("/")[0]["headers"]["Bugsnag-Payload-Version"], "4");
}

// Killed, but by no crash: the words inside a line are relayed and not reported.
TEST(CrashMonitorTest, KilledAfterCrashWordsInsideALineIsNoCrash) {
  BugsnagCollector collector;
  SpawnedProcess::Outcome outcome;
  ASSERT_NO_FATAL_FAILURE(KillWaitingProbe("words-wait", collector, SIGTERM, &outcome));

  ASSERT_TRUE(outcome.killed_by(SIGTERM));
  EXPECT_EQ(outcome.err, "traceroute said: panic: no reply, fatal error: unreachable\n");
  EXPECT_TRUE(ReportedEvents(collector).empty());
}

// A failure of the probe in one place, and what the crash report must say about it.
struct CrashCase {
  // Serves as the probe's argument and, with its hyphens replaced, as the name of the test, so it
  // must be unique among the cases.
  std::string mode;
  int signal;          // the probe dies of it
  std::string marker;  // the first line of its standard error
  std::string error_class;
  std::string message;
  std::string function;  // a frame of the failing thread
  bool in_main_thread;
};

// GoogleTest finds this function through the type's namespace and prints the mode instead of the
// raw bytes of the struct.
void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.mode; }

const std::string kSegv = "fatal error: segmentation violation";
const std::string kException = "std::runtime_error: probe exception: operation not permitted";

// Builds 11 cases: five kinds of failure, each in the main thread ("segv") and in another one
// ("segv-thread"), and one race that has no main-thread form.
std::vector<CrashCase> CrashCases() {
  std::vector<CrashCase> cases;
  for (bool in_main : {true, false}) {
    std::string suffix = in_main ? "" : "-thread";
    cases.push_back({.mode = "segv" + suffix,
                     .signal = SIGSEGV,
                     .marker = kSegv,
                     .error_class = "support crash",
                     .message = "segmentation violation",
                     .function = "WriteToForbiddenPage",
                     .in_main_thread = in_main});
    cases.push_back({.mode = "abort" + suffix,
                     .signal = SIGABRT,
                     .marker = "fatal error: aborted",
                     .error_class = "support crash",
                     .message = "aborted",
                     .function = "AbortNow",
                     .in_main_thread = in_main});
    // The text names a refused operation, so the crash is classified as such.
    cases.push_back({.mode = "exception" + suffix,
                     .signal = SIGABRT,
                     .marker = "panic: " + kException,
                     .error_class = "permission error",
                     .message = kException,
                     .function = "ThrowUncaught",
                     .in_main_thread = in_main});
    // The fault while the uncaught exception is described is the one reported.
    cases.push_back({.mode = "bad-what" + suffix,
                     .signal = SIGSEGV,
                     .marker = kSegv,
                     .error_class = "support crash",
                     .message = "segmentation violation",
                     .function = "ThrowBadWhat",
                     .in_main_thread = in_main});
    // Running out of stack raises the same signal as a bad write, so signal, marker and message
    // equal those of "segv". The function name is what tells the two reports apart.
    cases.push_back({.mode = "overflow" + suffix,
                     .signal = SIGSEGV,
                     .marker = kSegv,
                     .error_class = "support crash",
                     .message = "segmentation violation",
                     .function = "RecurseWithoutEnd",
                     .in_main_thread = in_main});
  }
  cases.push_back({.mode = "segv-race",
                   .signal = SIGSEGV,
                   .marker = kSegv,
                   .error_class = "support crash",
                   .message = "segmentation violation",
                   .function = "WriteToForbiddenPage",
                   .in_main_thread = false});
  return cases;
}

// The search moves on by one character after a match, so overlapping matches count too: "aa"
// occurs twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class CrashReportedOnce : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashReportedOnce, WithTheStackOfTheFailingThread) {
  const CrashCase& c = GetParam();
  BugsnagCollector collector;
  SpawnedProcess probe(Probe(c.mode, collector));
  ASSERT_TRUE(probe.started());
  SpawnedProcess::Outcome outcome = probe.Finish();

  ASSERT_TRUE(outcome.killed_by(c.signal)) << outcome.signal << "\n" << outcome.err;
  const std::string start = c.marker + "\n\nthread ";
  ASSERT_EQ(outcome.err.rfind(start, 0), 0u) << outcome.err;
  // The prefix check above accounts for one marker, so this demands that no second one follows
  // anywhere, such as an abort reported after the exception that led to it, or a second failing
  // thread.
  EXPECT_EQ(Occurrences(outcome.err, "panic:") + Occurrences(outcome.err, "fatal error:"), 1u) << outcome.err;
  // The main thread's identifier is the process's.
  std::string thread = outcome.err.substr(start.size(), outcome.err.find(':', start.size()) - start.size());
  // The identifier is the text between "thread " and the next colon, so "thread 1234:" gives
  // "1234". Comparing with the flag tests both directions: a crash in another thread must not show
  // the process's identifier.
  EXPECT_EQ(thread == std::to_string(probe.pid()), c.in_main_thread) << outcome.err;

  auto events = ReportedEvents(collector);
  ASSERT_EQ(events.size(), 1u) << outcome.err;
  ExpectCrashReport(events[0], c.error_class, c.message);
  bool function_seen = false;
  for (const json& frame : events[0]["exceptions"][0]["stacktrace"]) {
    // The name may stand in any frame and be part of a longer one, since other frames can lie
    // above the failing function and a method may be written with its namespace or parameters.
    if (frame["method"].get<std::string>().find(c.function) != std::string::npos) function_seen = true;
  }
  EXPECT_TRUE(function_seen) << events[0]["exceptions"][0]["stacktrace"];
}

INSTANTIATE_TEST_SUITE_P(CrashMonitorTest, CrashReportedOnce, ::testing::ValuesIn(CrashCases()),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                           std::string name = info.param.mode;
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, so "segv-thread" becomes "segv_thread".
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

// A crash text of a megabyte (an uncaught exception quoting a peer) reaches standard error
// whole, and the report and the log line carry the start of its message, a note of the rest,
// and the stack below it. (The monitor's own bounds are tested with 20 MB and a set clock, in
// crash_relay_test.)
TEST(CrashMonitorTest, HugeCrashTextIsRelayedWholeAndReportedCut) {
  BugsnagCollector collector;
  SpawnedProcess probe(Probe("huge-exception", collector));
  ASSERT_TRUE(probe.started());
  SpawnedProcess::Outcome outcome = probe.Finish();

  ASSERT_TRUE(outcome.killed_by(SIGABRT)) << outcome.signal;
  const std::string marker = "panic: std::runtime_error: peer said: ";
  ASSERT_EQ(outcome.err.rfind(marker + "www", 0), 0u) << outcome.err.substr(0, 200);
  EXPECT_NE(outcome.err.find(std::string(1'000'000, 'w') + " end\n\nthread "), std::string::npos);

  // The crash line is the 38-byte marker, a million w's and the 4 bytes of " end", 1000042 bytes
  // in all. What exceeds kMaxCrashLineBytes is the number in the note.
  const std::string cut = " [... " +
                          std::to_string(marker.size() + 1'000'004 - vantlib::crash::kMaxCrashLineBytes) +
                          " bytes left out ...]";
  // The limit counts the whole line, "panic: " included, although the message drops that word. So
  // the w's that remain number the limit less the full 38 bytes of the marker.
  const std::string message =
      "std::runtime_error: peer said: " + std::string(vantlib::crash::kMaxCrashLineBytes - marker.size(), 'w') +
      cut;
  // The search for log lines starts at the end of the crash line, past the megabyte of text.
  auto lines = LogLines(outcome.err.substr(outcome.err.find(" end\n")));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["message"], message);

  auto requests = collector.RequestsTo("/");
  ASSERT_EQ(requests.size(), 1u);
  // The bound is for the whole request body, not just the message, so the stack and the metadata
  // have to fit in it too.
  EXPECT_LE(requests[0]["body"].dump().size(), vantlib::bugsnag::kMaxPayloadBytes);
  const json& event = requests[0]["body"]["events"][0];
  EXPECT_EQ(event["exceptions"][0]["message"], message);
  bool function_seen = false;
  for (const json& frame : event["exceptions"][0]["stacktrace"]) {
    if (frame["method"].get<std::string>().find("ThrowHuge") != std::string::npos) function_seen = true;
  }
  EXPECT_TRUE(function_seen) << event["exceptions"][0]["stacktrace"];
}

TEST(CrashMonitorTest, PanicLineFollowedByMoreOutputIsNotACrash) {
  BugsnagCollector collector;
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  // The probe must not inherit the write end: holding it itself, it would not see end of file on
  // its standard input after this test closes its own copy.
  fcntl(in[1], F_SETFD, FD_CLOEXEC);
  SpawnedProcess probe(Probe("false-panic", collector, -1, in[0]));
  close(in[0]);
  // The 400 ms count where the monitor reads: the probe starts once the monitor runs (its
  // start-up session has arrived), not while a slow start-up could gather both lines.
  ASSERT_TRUE(collector.WaitForRequests(1, 30s));
  // One byte lets the probe go on; until then it has nothing to read.
  ASSERT_EQ(write(in[1], "g", 1), 1);
  close(in[1]);
  SpawnedProcess::Outcome outcome = probe.Finish();
  EXPECT_TRUE(outcome.exited_with(0));
  // A line that looks like a panic is passed on in its place once more output shows that it was
  // none; it is neither dropped nor moved behind the next line.
  EXPECT_EQ(outcome.err, "panic: not really\nmore output\n");
  EXPECT_TRUE(ReportedEvents(collector).empty());
}

TEST(CrashMonitorTest, WarningsReachStandardErrorInOrder) {
  BugsnagCollector collector;
  SpawnedProcess probe(Probe("warnings", collector));
  SpawnedProcess::Outcome outcome = probe.Finish();
  EXPECT_TRUE(outcome.exited_with(0));
  auto lines = LogLines(outcome.err);
  ASSERT_EQ(lines.size(), 200u) << outcome.err;
  // The index is part of each message, so a lost, repeated or swapped line shows up at its
  // position.
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i]["message"], "warning " + std::to_string(i));
  EXPECT_TRUE(ReportedEvents(collector).empty());
}

TEST(CrashMonitorTest, WarningCarriesTheAgentIdentity) {
  TempDir scratch;
  const std::string plist = scratch.WriteFile("AgentConfig.plist",
                                              "{ AgentID = \"agent-123\"; AccountKey = <*I42>; "
                                              "OrganizationKey = <*BY>; }");
  BugsnagCollector collector;
  SpawnedProcess::Options options = Probe("warn", collector);
  // This replaces the environment that Probe() set, so it has to be built from the collector again
  // and not from the plist entry alone.
  options.env = ReportingEnvironment(collector, {{"agent_config_path", plist}});
  SpawnedProcess probe(options);
  SpawnedProcess::Outcome outcome = probe.Finish();
  EXPECT_TRUE(outcome.exited_with(0));
  auto events = ReportedEvents(collector);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["exceptions"][0]["errorClass"], "traceroute failed");
  EXPECT_EQ(events[0]["severity"], "warning");
  EXPECT_EQ(events[0]["unhandled"], false);
  // Whole objects are compared here and below, so an additional key fails the test as surely as a
  // wrong value.
  EXPECT_EQ(events[0]["metaData"]["Extra"], json({{"componentName", "support"}}));
  // The integer AccountKey arrives as the text "42", while the boolean OrganizationKey leaves an
  // empty string; the key itself stays in the report.
  EXPECT_EQ(events[0]["metaData"]["User"], json({{"account", "42"}, {"organization", ""}}));
  EXPECT_EQ(events[0]["user"]["id"], "agent-123");
  // The topmost frame must be main, so a frame of the reporting code left above it would fail the
  // test.
  EXPECT_EQ(events[0]["exceptions"][0]["stacktrace"][0]["method"], "main");
  auto lines = LogLines(outcome.err);
  ASSERT_EQ(lines.size(), 1u) << outcome.err;  // the boolean organisation key is a debug line only
  EXPECT_EQ(lines[0]["level"], "warn");
}

}  // namespace
}  // namespace corvanta::testing
