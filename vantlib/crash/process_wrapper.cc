#include "vantlib/crash/process_wrapper.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "vantlib/base/exec_pointers.h"
#include "vantlib/base/pipe.h"
#include "vantlib/base/stop_signals.h"
#include "vantlib/base/thread_start.h"
#include "vantlib/base/writer.h"
#include "vantlib/crash/application_relay.h"
#include "vantlib/crash/crash_relay.h"
#include "vantlib/crash/monitor_channel.h"
#include "vantlib/crash/monitor_marker.h"
#include "vantlib/crash/process_platform.h"

extern char** environ;

namespace vantlib::crash {
namespace {

std::vector<std::string> MonitorEnvironment() {
  std::string prefix = fmt::format("{}=", kMonitorMarkerName);
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(prefix)) env.emplace_back(*entry);
  }
  env.push_back(prefix + std::string(kMonitorMarkerValue));
  return env;
}

// The stop signals reach the monitor as well as the application. The monitor stays through
// them until the application has written its last lines and closed the relay; it never
// outlives the application, since the relay's end is where it ends.
sigset_t MonitorSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kStopSignals) sigaddset(&set, number);
  return set;
}

Expected<pid_t> SpawnMonitor(const std::string& path, int input, int channel) {
  std::vector<std::string> args = ProgramArguments();
  if (args.empty()) args.push_back(path);
  std::vector<std::string> env = MonitorEnvironment();
  std::vector<char*> argv = ExecPointers(args);
  std::vector<char*> envp = ExecPointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, channel, kMonitorChannelFd);
  // Born with the stop signals blocked, so that none ends it before it ignores them.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t blocked = MonitorSignals();
  posix_spawnattr_setsigmask(&attr, &blocked);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Error::Wrapf("unable to start monitor process: ", Error::FromErrno(rc));
  return pid;
}

// The exit status of a process that carries the monitor marker but was not started as a monitor.
constexpr int kNotStartedAsMonitor = 1;

// Set once the relay is in place; kept for the exit, never destroyed.
ApplicationRelay* application = nullptr;

WriteResult RouteStderr(std::string_view p) { return application->Write(p); }

// How long a write to standard error waits for the monitor to take data. A monitor that is
// stopped (SIGSTOP, a debugger) or stuck would otherwise hold every write of the run; past
// this, standard error goes where it was sent again, and the monitor is given up.
constexpr std::chrono::seconds kRelayPatience{1};

// The tool waits for its monitor at a normal exit when there is something to relay, because
// everything it writes to standard error reaches the terminal (or the file it was sent to) only
// through the monitor. Without the wait the shell would print its prompt, or a caller read a
// captured stream, before the last lines were relayed. The wait is bounded, so that a stuck
// monitor cannot hold the tool; a crash does not wait and its text follows.
constexpr std::chrono::seconds kRelayWaitLimit{2};

void FinishRelayAtExit() {
  std::fflush(nullptr);
  application->End(kRelayWaitLimit);
}

Error StartMonitorProcess() {
  Expected<std::string> executable = ExecutablePath();
  if (executable.err) return executable.err;
  Pipe relay;  // close-on-exec: the monitor must not hold the write end
  if (int failed = OpenPipe(relay)) return Error::Wrapf("unable to create pipe: ", Error::FromErrno(failed));
  Expected<MonitorChannelEnds> channel = OpenMonitorChannel();
  if (channel.err) return channel.err;
  UniqueFd stderr_before(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, kMonitorChannelFd + 1));
  if (stderr_before.get() < 0) {
    return Error::Wrapf("unable to redirect standard error: ", Error::FromErrno(errno));
  }
  Expected<pid_t> monitor = SpawnMonitor(executable.value, relay.read.get(), channel.value.monitor.get());
  if (monitor.err) return monitor.err;
  // From here a monitor that has gone away must not kill the application with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  ApplicationRelay::Ends ends{monitor.value, std::move(channel.value.application), std::move(relay.write),
                              std::move(relay.read), std::move(stderr_before)};
  if (dup2(ends.relay.get(), STDERR_FILENO) < 0) {
    Error err = Error::Wrapf("unable to redirect standard error: ", Error::FromErrno(errno));
    ::kill(monitor.value, SIGKILL);
    ::waitpid(monitor.value, nullptr, 0);
    return err;
  }
  application = new ApplicationRelay(std::move(ends), kRelayPatience);
  SetStderrRoute(RouteStderr);
  // Runs after the destructors of everything created from here on, whether main returns or
  // exit is called.
  std::atexit(FinishRelayAtExit);
  return Error();
}

[[noreturn]] void RunMonitor(const CrashCallback& OnCrash) {
  // Ignored for good; blocked since the start (SpawnMonitor), and a pending one is discarded.
  for (int number : kStopSignals) signal(number, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  int channel = AdoptMonitorChannel();
  std::string crash_text;
  std::thread reader = StartThread([&crash_text, channel] {
    SayWhenInputArrives(STDIN_FILENO, channel);
    // Everything is relayed, the crash text too; what comes back is the bounded copy of it.
    crash_text = RelayWithHoldBack(STDIN_FILENO, StderrWriter());
  });
  reader.join();
  // Text held back from a marker is a crash only when the application did not end normally.
  if (!crash_text.empty() && !EndedNormally(channel)) OnCrash(crash_text);
  // Ends here, never in the program's commands; background work (the session) is abandoned.
  // Ending closes the channel, which releases an application waiting at its exit, which then
  // reaps this process.
  _exit(0);
}

}  // namespace

Error StartMonitoring(const CrashCallback& OnCrash) {
  if (HasMonitorMarker()) {
    // The marker without the channel of a parent that started this process as its monitor:
    // started by hand. Such a process neither relays nor reports what it is fed, and it does
    // not run as the tool either, which it was not asked to be.
    if (!IsMonitorProcess()) _exit(kNotStartedAsMonitor);
    RunMonitor(OnCrash);
  }
  return StartMonitorProcess();
}

}  // namespace vantlib::crash
