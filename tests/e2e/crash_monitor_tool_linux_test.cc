// The crash monitor of the real tool (the test-world build) against the local collector. Uses
// Linux facilities to watch processes: /proc, a child subreaper and an in-memory executable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/bugsnag_collector.h"
#include "tests/support/monitored_run.h"
#include "tests/support/spawned_process.h"

namespace corvanta::testing {
namespace {

using namespace std::chrono_literals;

SpawnedProcess::Options Tool(const std::vector<std::string>& args, const BugsnagCollector& collector,
                             int stdoutFd = -1) {
  std::vector<std::string> argv = {CORVANTA_TESTWORLD_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  return {argv, ReportingEnvironment(collector), stdoutFd};
}

// The process's standard error as the kernel names it ("pipe:[123]").
std::string StderrLink(pid_t pid) {
  char target[256] = {};
  std::string link = "/proc/" + std::to_string(pid) + "/fd/2";
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

TEST(ToolCrashMonitorTest, VersionLeavesNoMonitorBehind) {
  // Orphans of this test become its children, so the monitor's end can be seen.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  BugsnagCollector collector;
  SpawnedProcess tool(Tool({"version"}, collector));
  SpawnedProcess::Outcome outcome = tool.Finish();
  ASSERT_TRUE(WIFEXITED(outcome.status));
  EXPECT_EQ(WEXITSTATUS(outcome.status), 0);
  EXPECT_NE(outcome.out.find("0.14.168"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.err, "");

  // Standard error has ended, so the monitor has closed it; it must now end with status 0.
  int status = 0;
  pid_t monitor = waitpid(-1, &status, 0);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_GT(monitor, 0);
  EXPECT_NE(monitor, tool.pid());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(ReportedEvents(collector).empty());
}

TEST(ToolCrashMonitorTest, SegvOfARunningToolIsReportedAndTheShellSeesTheSignal) {
  BugsnagCollector collector;
  // A full pipe as standard output: the tool blocks on its first line until it is killed.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  fcntl(out[1], F_SETFL, O_NONBLOCK);
  std::string block(4096, 'x');
  while (write(out[1], block.data(), block.size()) > 0) {
  }
  fcntl(out[1], F_SETFL, 0);
  SpawnedProcess tool(Tool({"version"}, collector, out[1]));
  close(out[1]);
  ASSERT_TRUE(tool.started());
  std::string original = StderrLink(tool.pid());

  // The monitor's start-up session shows that it runs; the tool's standard error then leads
  // to it rather than to this test.
  ASSERT_TRUE(collector.WaitForRequests(1, 30s));
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (StderrLink(tool.pid()) == original && std::chrono::steady_clock::now() < deadline) {
    usleep(1000);
  }
  ASSERT_NE(StderrLink(tool.pid()), original);
  kill(tool.pid(), SIGSEGV);
  SpawnedProcess::Outcome outcome = tool.Finish();
  close(out[0]);

  ASSERT_TRUE(WIFSIGNALED(outcome.status));
  EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);
  EXPECT_EQ(outcome.err.rfind("fatal error: segmentation violation\n\nthread ", 0), 0u) << outcome.err;
  auto lines = LogLines(outcome.err);
  ASSERT_EQ(lines.size(), 1u) << outcome.err;
  EXPECT_EQ(lines[0]["category"], "support crash");
  auto events = ReportedEvents(collector);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["exceptions"][0]["errorClass"], "support crash");
  EXPECT_EQ(events[0]["exceptions"][0]["message"], "segmentation violation");
  EXPECT_EQ(events[0]["severityReason"]["type"], "unhandledPanic");
  EXPECT_EQ(events[0]["unhandled"], true);
  EXPECT_EQ(events[0]["app"]["type"], "CorvantaSupport");
}

TEST(ToolCrashMonitorTest, WithoutAnExecutablePathTheCommandStillRuns) {
  // Started from an in-memory copy, the program has no executable path to start again.
  int image = memfd_create("CorvantaSupport", MFD_CLOEXEC);
  ASSERT_GE(image, 0);
  int source = open(CORVANTA_TESTWORLD_TOOL, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(source, 0);
  struct stat info {};
  fstat(source, &info);
  off_t offset = 0;
  while (offset < info.st_size) {
    ASSERT_GT(sendfile(image, source, &offset, static_cast<size_t>(info.st_size - offset)), 0);
  }
  close(source);

  BugsnagCollector collector;
  int out[2];
  int err[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  std::vector<std::string> args = {"CorvantaSupport", "version"};
  std::vector<std::string> env = ReportingEnvironment(collector);
  std::vector<char*> argv;
  std::vector<char*> envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    fexecve(image, argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  close(image);
  auto readAll = [](int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
  };
  std::string stdoutText = readAll(out[0]);
  std::string stderrText = readAll(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(stdoutText.find("0.14.168"), std::string::npos) << stdoutText;
  auto lines = LogLines(stderrText);
  ASSERT_EQ(lines.size(), 1u) << stderrText;
  EXPECT_EQ(lines[0]["level"], "error");
  EXPECT_EQ(lines[0]["category"], "support crash");
  EXPECT_EQ(lines[0]["message"], "unable to monitor panics in BugSnag process wrapper: cannot find executable path");
}

}  // namespace
}  // namespace corvanta::testing
