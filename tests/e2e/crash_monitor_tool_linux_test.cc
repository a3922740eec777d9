// The crash monitor of the real tool (the test-world build) against the local collector. Uses
// Linux facilities to watch processes: /proc, a child subreaper and an in-memory executable.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/bugsnag_collector.h"
#include "tests/support/monitored_run.h"
#include "tests/support/spawned_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"
#include "tests/support/test_world.h"
#include "tests/support/transcript.h"
#include "vantlib/base/unique_fd.h"
#include "vantlib/crash/monitor_marker.h"

namespace corvanta::testing {
namespace {

using namespace std::chrono_literals;

SpawnedProcess::Options Tool(const std::vector<std::string>& args, const BugsnagCollector& collector,
                             int stdout_fd = -1) {
  std::vector<std::string> argv = {CORVANTA_TESTWORLD_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  return {argv, ReportingEnvironment(collector), stdout_fd};
}

// A pipe whose buffer is full: a writer to fds[1] blocks until fds[0] is read.
bool FullPipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  std::string block(4096, 'x');
  while (write(fds[1], block.data(), block.size()) > 0) {
  }
  fcntl(fds[1], F_SETFL, 0);
  return true;
}

// The tool with a full pipe as standard output: it blocks on its first line until `output`,
// the pipe's read end, is read.
std::unique_ptr<SpawnedProcess> StartBlockedOnOutput(const std::vector<std::string>& args,
                                                     const BugsnagCollector& collector, int& output) {
  int fds[2];
  if (!FullPipe(fds)) return nullptr;
  auto tool = std::make_unique<SpawnedProcess>(Tool(args, collector, fds[1]));
  close(fds[1]);
  output = fds[0];
  return tool;
}

// The children of `parent`, found by the parent identifier in each process's status, with
// their command names (what comm shows: the program name, cut to 15 characters).
std::vector<std::pair<pid_t, std::string>> ChildrenOf(pid_t parent) {
  std::vector<std::pair<pid_t, std::string>> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  for (dirent* entry; (entry = readdir(proc)) != nullptr;) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // "PID (COMMAND) STATE PPID ...": the command may hold blanks and parentheses.
    size_t open = text.find('(');
    size_t after = text.rfind(')');
    if (open == std::string::npos || after == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (sscanf(text.c_str() + after + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
      found.emplace_back(static_cast<pid_t>(std::stoi(entry->d_name)), text.substr(open + 1, after - open - 1));
    }
  }
  closedir(proc);
  return found;
}

// A child of `parent`; -1 if none.
pid_t ChildOf(pid_t parent) {
  auto children = ChildrenOf(parent);
  return children.empty() ? -1 : children.front().first;
}

// Processes of the tool (its crash monitor) that this process, a child subreaper, has adopted:
// they outlived the tool that started them, alive or not yet reaped.
std::vector<pid_t> AdoptedToolProcesses() {
  std::vector<pid_t> adopted;
  for (const auto& [pid, command] : ChildrenOf(getpid())) {
    if (command == "CorvantaSupport") adopted.push_back(pid);
  }
  return adopted;
}

// The null-terminated pointer list of `texts`, for exec.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the tool with standard output on `stdout_fd` (-1: the null device) and standard error in
// the file `err_path` (empty: closed); returns its pid.
pid_t StartWithStderrInFile(const std::vector<std::string>& args, const BugsnagCollector& collector,
                            const std::string& err_path, int stdout_fd = -1) {
  std::vector<std::string> argv = {CORVANTA_TESTWORLD_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = ReportingEnvironment(collector);
  std::vector<char*> argvp = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (err_path.empty()) {
    posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, argvp[0], &actions, nullptr, argvp.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The process's standard error as the kernel names it ("pipe:[123]").
std::string StderrLink(pid_t pid) {
  char target[256] = {};
  std::string link = "/proc/" + std::to_string(pid) + "/fd/2";
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

// What the parser writes for a first word that is no command.
std::string UnknownCommand(const std::string& word) {
  const std::string tool = CORVANTA_TESTWORLD_TOOL;
  std::string error = "unknown command \"" + word + "\" for \"" + tool + "\"";
  return "Error: " + error + "\nRun '" + tool + " --help' for usage.\n" + error + "\n";
}

// 50 runs of `version` left 50 monitors for init to reap. The tool reaps its monitor before
// it exits, whether there was nothing to relay (the monitor is ended at once) or something
// (the monitor writes it out first). Orphans of this test would become its children.
TEST(ToolCrashMonitorTest, NothingOfTheToolOutlivesIt) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {.args = {"version"}, .status = 0, .err = ""},
      {.args = {"xyz"}, .status = 1, .err = UnknownCommand("xyz")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    BugsnagCollector collector;
    SpawnedProcess tool(Tool(c.args, collector));
    SpawnedProcess::Outcome outcome = tool.Finish();
    EXPECT_TRUE(outcome.exited_with(c.status));
    EXPECT_NE(outcome.out.find("Corvanta Support Tool v0.14.168"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_THAT(AdoptedToolProcesses(), ::testing::IsEmpty());
    EXPECT_TRUE(ReportedEvents(collector).empty());
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(ToolCrashMonitorTest, SegvOfARunningToolIsReportedAndTheShellSeesTheSignal) {
  BugsnagCollector collector;
  // Blocked on its first line until it is killed.
  int out = -1;
  std::unique_ptr<SpawnedProcess> tool = StartBlockedOnOutput({"version"}, collector, out);
  ASSERT_TRUE(tool && tool->started());
  std::string original = StderrLink(tool->pid());

  // The monitor's start-up session shows that it runs; the tool's standard error then leads
  // to it rather than to this test.
  ASSERT_TRUE(collector.WaitForRequests(1, 30s));
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (StderrLink(tool->pid()) == original && std::chrono::steady_clock::now() < deadline) {
    usleep(1000);
  }
  ASSERT_NE(StderrLink(tool->pid()), original);
  kill(tool->pid(), SIGSEGV);
  SpawnedProcess::Outcome outcome = tool->Finish();
  close(out);

  ASSERT_TRUE(outcome.killed_by(SIGSEGV));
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

// A terminal that closes or is interrupted, and `timeout`, signal the monitor as well as the
// tool. The monitor stays through it: a crash of the tool afterwards is still reported.
TEST(ToolCrashMonitorTest, TheMonitorStaysThroughStopSignals) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    BugsnagCollector collector;
    int out = -1;
    std::unique_ptr<SpawnedProcess> tool = StartBlockedOnOutput({"version"}, collector, out);
    ASSERT_TRUE(tool && tool->started());
    ASSERT_TRUE(collector.WaitForRequests(1, 30s));  // the monitor's start-up session
    pid_t monitor = ChildOf(tool->pid());
    ASSERT_GT(monitor, 0);
    ASSERT_EQ(kill(monitor, signal), 0);
    kill(tool->pid(), SIGSEGV);
    SpawnedProcess::Outcome outcome = tool->Finish();
    close(out);

    ASSERT_TRUE(outcome.killed_by(SIGSEGV));
    ASSERT_TRUE(collector.WaitForRequests(2, 30s));
    auto events = ReportedEvents(collector);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["exceptions"][0]["message"], "segmentation violation");
  }
}

// `2>&-`: the relay must not take descriptor 2 (and be closed when it is put in place), or the
// monitor ends at its start. A crash of a tool started so is still reported.
TEST(ToolCrashMonitorTest, WithStandardErrorClosedACrashIsStillReported) {
  BugsnagCollector collector;
  int out[2];
  ASSERT_TRUE(FullPipe(out));  // blocked on its first line until it is killed
  vantlib::UniqueFd output(out[0]);
  struct KilledOnEarlyReturn {
    pid_t pid;
    ~KilledOnEarlyReturn() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } tool{StartWithStderrInFile({"version"}, collector, "", out[1])};
  close(out[1]);
  ASSERT_GT(tool.pid, 0);
  ASSERT_TRUE(collector.WaitForRequests(1, 30s));  // the monitor's start-up session
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!StderrLink(tool.pid).starts_with("pipe:") && std::chrono::steady_clock::now() < deadline) usleep(1000);
  ASSERT_TRUE(StderrLink(tool.pid).starts_with("pipe:")) << StderrLink(tool.pid);
  kill(tool.pid, SIGSEGV);
  int status = 0;
  ASSERT_EQ(waitpid(tool.pid, &status, 0), tool.pid);
  tool.pid = -1;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
  ASSERT_TRUE(collector.WaitForRequests(2, 30s));
  auto events = ReportedEvents(collector);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["exceptions"][0]["message"], "segmentation violation");
}

// Read right after the tool has been reaped, without waiting for anything else: the tool
// waits at its exit until the monitor has relayed everything. Crash markers in the text (in a
// quoted word, or even at the start of a line) are no crash of a tool that ended normally.
TEST(ToolCrashMonitorTest, StandardErrorInAFileIsCompleteWhenTheToolHasExited) {
  // Orphans of this test become its children, so a monitor that outlived the tool is seen.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempDir dir;
  // A flag name is shown as typed, so this one puts a marker at the start of a line.
  const std::string line_start_flag = "unknown flag: --x\npanic: y";
  struct Case {
    std::vector<std::string> args;
    std::string head;  // the text starts with it
    std::string tail;  // and ends with it
    int status;
  } cases[] = {
      {.args = {"xyz"}, .head = UnknownCommand("xyz"), .tail = "", .status = 1},
      {.args = {"panic:"}, .head = UnknownCommand("panic:"), .tail = "", .status = 1},
      {.args = {"fatal error: boom"}, .head = UnknownCommand("fatal error: boom"), .tail = "", .status = 1},
      {.args = {"--version"},
       .head = "Error: unknown flag: --version\nUsage:\n",
       .tail = "\n\nunknown flag: --version\n",
       .status = 1},
      {.args = {"--x\npanic: y"},
       .head = "Error: " + line_start_flag + "\nUsage:\n",
       .tail = "\n\n" + line_start_flag + "\n",
       .status = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    BugsnagCollector collector;
    const std::string err_path = dir.Path("e.txt");
    pid_t pid = StartWithStderrInFile(c.args, collector, err_path);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string at_exit = ReadFileText(err_path);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_TRUE(at_exit.starts_with(c.head)) << at_exit;
    EXPECT_TRUE(at_exit.ends_with(c.tail)) << at_exit;

    // The tool reaped its monitor before it exited, so nothing follows: no crash line, no
    // report.
    EXPECT_THAT(AdoptedToolProcesses(), ::testing::IsEmpty());
    EXPECT_EQ(ReadFileText(err_path), at_exit);
    EXPECT_TRUE(ReportedEvents(collector).empty());
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Resumes a stopped process when the test ends, whatever happened.
struct StoppedProcess {
  pid_t pid;
  ~StoppedProcess() { kill(pid, SIGCONT); }
};

TEST(ToolCrashMonitorTest, AStoppedMonitorHoldsTheExitOnlyBriefly) {
  BugsnagCollector collector;
  int out = -1;
  std::unique_ptr<SpawnedProcess> tool = StartBlockedOnOutput({"xyz"}, collector, out);
  ASSERT_TRUE(tool && tool->started());
  // The monitor's start-up session shows that it runs.
  ASSERT_TRUE(collector.WaitForRequests(1, 30s));
  pid_t monitor = ChildOf(tool->pid());
  ASSERT_GT(monitor, 0);
  // Stopped while the tool still waits to write: once the output drains, the tool's error
  // lines must not reach the monitor before it stops.
  ASSERT_EQ(kill(monitor, SIGSTOP), 0);
  StoppedProcess resume{monitor};
  std::string drained;
  std::jthread drain([&drained, fd = out] {
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) drained.append(buffer, static_cast<size_t>(n));
    close(fd);
  });

  // The tool can write its banner now and exit; the monitor cannot answer. The limit here
  // only has to tell a bounded wait from an endless one on a loaded machine. The descriptor
  // is readable once the tool has exited.
  int exited = static_cast<int>(syscall(SYS_pidfd_open, tool->pid(), 0));
  ASSERT_GE(exited, 0);
  pollfd fd{exited, POLLIN, 0};
  int ready = poll(&fd, 1, 30000);
  close(exited);
  ASSERT_EQ(ready, 1) << "the tool still waits for its stopped monitor";
  int status = 0;
  ASSERT_EQ(waitpid(tool->pid(), &status, 0), tool->pid());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);

  // Past the wait the tool ended its monitor and reaped it: nothing of it is left. What the
  // stopped monitor had not taken out of the relay reaches standard error all the same.
  EXPECT_EQ(kill(monitor, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  SpawnedProcess::Outcome outcome = tool->Finish();
  drain.join();
  EXPECT_EQ(outcome.err, UnknownCommand("xyz"));
  EXPECT_NE(drained.find("Corvanta Support Tool v"), std::string::npos);
  EXPECT_TRUE(ReportedEvents(collector).empty());
}

// A monitor stopped during a run takes nothing. Here the relay is full as well (filled through
// the tool's own descriptor), so the tool's first line, the warning about the traceroute, finds
// no room: after a second, standard error goes where it was sent, with what the relay held
// first, and the run goes on to its end. Nothing is lost or reordered: standard error is the
// filling and then what the same run writes with its monitor at work.
TEST(ToolCrashMonitorTest, AMonitorStoppedDuringARunHoldsItsLinesOnlyBriefly) {
  Scenario scenario;
  scenario.traceroute = TracerouteMode::kFailing;
  TempDir work;
  TestWorld world(scenario);
  ASSERT_EQ(world.failure(), "");
  const std::string expected = MaskLogTimes(RunTool(world, {"diagnose"}, work.path()).err);
  ASSERT_NE(expected, "");

  auto tool = StartTool(world, {"diagnose"}, work.path());
  // The banner comes after the relay is in place; nothing goes to standard error before the
  // traceroute has failed, so the monitor holds nothing when it stops.
  ASSERT_TRUE(tool->WaitForLine([](const std::string&) { return true; }, 300s));
  pid_t monitor = ChildOf(tool->pid());
  ASSERT_GT(monitor, 0);
  ASSERT_EQ(kill(monitor, SIGSTOP), 0);
  StoppedProcess resume{monitor};
  std::string filling;
  {
    vantlib::UniqueFd relay(
        open(("/proc/" + std::to_string(tool->pid()) + "/fd/2").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(relay.get(), 0);
    const std::string line = "filling the relay\n";  // shorter than PIPE_BUF: whole or not at all
    while (write(relay.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size())) filling += line;
  }
  ExitInfo run = FinishTool(*tool, 300s);

  EXPECT_TRUE(run.exited_with(1)) << run.exit_code << " " << run.signal;
  EXPECT_EQ(MaskLogTimes(run.err), filling + expected);
  EXPECT_THAT(world.LeftoverProcesses(), ::testing::IsEmpty()) << "the stopped monitor is left";
}

// Waits until the process `pid` (not a child of this one) has ended.
bool WaitForEnd(pid_t pid) {
  int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (ended < 0) return errno == ESRCH;
  pollfd fd{ended, POLLIN, 0};
  int ready = poll(&fd, 1, 30000);
  close(ended);
  return ready == 1;
}

// A terminal window closed under a running diagnosis: the kernel hangs up the session, its
// shell ends, and the kernel sends the hangup to the job in the foreground, the tool and its
// monitor. The run ends as an interrupted one, with the failure lines in the log, and the
// traceroute goes with what it started. Once the shell has ended, this process (a child
// subreaper) adopts the tool.
TEST(HangupTest, AClosedTerminalEndsTheRunWithItsLogWhole) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  Scenario scenario;
  scenario.traceroute = TracerouteMode::kSpawning;
  TestWorld world(scenario);
  ASSERT_EQ(world.failure(), "");
  TempDir work;
  int master = -1;
  int slave = -1;
  ASSERT_EQ(OpenTerminal(&master, &slave), 0);
  vantlib::UniqueFd terminal(master);
  std::vector<std::string> args = {"/bin/sh", "-c", "\"$0\" diagnose; exit $?", CORVANTA_TESTWORLD_TOOL};
  std::vector<std::string> env = world.ToolEnvironment();
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  pid_t shell = fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(slave, fd);
    if (chdir(work.path().c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(slave);
  // What the terminal shows is read as it comes, so that the tool never waits to write.
  fcntl(terminal.get(), F_SETFL, O_NONBLOCK);
  std::string shown;
  auto deadline = std::chrono::steady_clock::now() + 300s;
  bool running = false;
  while (!running && std::chrono::steady_clock::now() < deadline) {
    running = world.TracerouteFamily().WaitForStart(10ms);
    char buffer[4096];
    for (ssize_t n; (n = read(terminal.get(), buffer, sizeof buffer)) > 0;) shown.append(buffer, size_t(n));
  }
  ASSERT_TRUE(running) << shown;
  pid_t tool = ChildOf(shell);
  ASSERT_GT(tool, 0);
  terminal.reset();  // the window closes

  int status = 0;
  ASSERT_EQ(waitpid(shell, &status, 0), shell);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
  ASSERT_TRUE(WaitForEnd(tool));
  ASSERT_EQ(waitpid(tool, &status, 0), tool);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::string problem;
  EXPECT_EQ(transcript::MaskInterfaces(ReadFileText(work.Path("corvanta_diagnose_result.log")), &problem),
            transcript::Heading() + transcript::DnsOk() + transcript::CertOk() + transcript::ServicesOk() +
                transcript::Interfaces() + transcript::TracerouteFailed(CommandFailedText("", "signal: killed")) +
                transcript::FailureTail());
  EXPECT_EQ(problem, "");
  EXPECT_TRUE(world.TracerouteFamily().WaitForEnd(30s)) << "the traceroute's own process still runs";
  EXPECT_THAT(world.LeftoverProcesses(), ::testing::IsEmpty());
  while (waitpid(-1, nullptr, WNOHANG) > 0) {  // the traceroute's own child, adopted once killed
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The monitor killed while the tool runs: the error lines the tool writes afterwards reach the
// standard error it was started with.
TEST(ToolCrashMonitorTest, ErrorLinesAfterTheMonitorWasKilledReachStandardError) {
  BugsnagCollector collector;
  int out = -1;
  std::unique_ptr<SpawnedProcess> tool = StartBlockedOnOutput({"diagnose", "extra"}, collector, out);
  ASSERT_TRUE(tool && tool->started());
  // The monitor's start-up session shows that it runs.
  ASSERT_TRUE(collector.WaitForRequests(1, 30s));
  pid_t monitor = ChildOf(tool->pid());
  ASSERT_GT(monitor, 0);
  ASSERT_EQ(kill(monitor, SIGKILL), 0);
  ASSERT_TRUE(WaitForEnd(monitor));

  std::jthread drain([fd = out] {
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
  });
  SpawnedProcess::Outcome outcome = tool->Finish();
  EXPECT_TRUE(outcome.exited_with(1));
  const std::string error = "accepts 0 arg(s), received 1";
  EXPECT_TRUE(outcome.err.starts_with("Error: " + error + "\nUsage:\n")) << outcome.err;
  EXPECT_TRUE(outcome.err.ends_with("\n\n" + error + "\n")) << outcome.err;
  EXPECT_TRUE(ReportedEvents(collector).empty());
}

// The monitor marker set by hand, with crash text fed in: whatever descriptor 3 holds, unless
// it is the channel of the parent that started the process as its monitor, nothing is relayed,
// nothing reported, and the process ends at once with status 1.
TEST(ToolCrashMonitorTest, AMarkerSetByHandMakesNoMonitor) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);  // inherited through the shell
  const std::string other_channel = std::to_string(pair[1]);
  struct Case {
    std::string name;
    std::string script;  // run by sh; "$0" is the tool
  } cases[] = {
      {"marker alone", "exec 3<&-; exec \"$0\" version"},
      {"not a socket", "exec 3</dev/null; exec \"$0\" version"},
      // The pair was made by this test, not by the process's parent (the shell).
      {"channel of another process",
       "exec 3<&" + other_channel + " " + other_channel + "<&-; \"$0\" version; exit $?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BugsnagCollector collector;
    std::vector<std::string> env = ReportingEnvironment(collector);
    env.push_back(std::string(vantlib::crash::kMonitorMarkerName) + "=" +
                  std::string(vantlib::crash::kMonitorMarkerValue));
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    const std::string crash = "fatal error: segmentation violation\n\nthread 1:\n" + std::string(4096, 'x') + "\n";
    ASSERT_EQ(write(in[1], crash.data(), crash.size()), static_cast<ssize_t>(crash.size()));
    close(in[1]);
    SpawnedProcess forged({{"/bin/sh", "-c", c.script, CORVANTA_TESTWORLD_TOOL}, env, -1, in[0]});
    close(in[0]);
    SpawnedProcess::Outcome outcome = forged.Finish();
    EXPECT_TRUE(outcome.exited_with(1)) << outcome.exit_code << " " << outcome.signal;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(collector.Requests().empty()) << collector.Requests().size();
  }
  close(pair[0]);
  close(pair[1]);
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
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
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
  auto read_all = [](int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
  };
  std::string stdout_text = read_all(out[0]);
  std::string stderr_text = read_all(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(stdout_text.find("0.14.168"), std::string::npos) << stdout_text;
  auto lines = LogLines(stderr_text);
  ASSERT_EQ(lines.size(), 1u) << stderr_text;
  EXPECT_EQ(lines[0]["level"], "error");
  EXPECT_EQ(lines[0]["category"], "support crash");
  EXPECT_EQ(lines[0]["message"],
            "unable to monitor panics in BugSnag process wrapper: cannot find executable path");
}

}  // namespace
}  // namespace corvanta::testing
