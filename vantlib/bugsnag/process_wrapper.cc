/*
 * Runs a second copy of the program that watches the first one's standard error for a crash. In
 * the application, StartMonitoring spawns the copy with a marker in its environment and a pipe as
 * its standard input, then points standard error at that pipe and returns. In the copy, the marker
 * leads to RunMonitor, which relays the pipe, hands any crash text to the callback and exits. The
 * spawn must come before the redirection, so that the monitor inherits the original standard
 * error.
 */
#include "vantlib/bugsnag/process_wrapper.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <fmt/format.h>

#include "vantlib/base/writer.h"
#include "vantlib/bugsnag/crash_relay.h"
#include "vantlib/bugsnag/monitor_marker.h"
#include "vantlib/bugsnag/process_platform.h"

// POSIX leaves this declaration to the program.
extern char** environ;

namespace vantlib::bugsnag {
namespace {

// Owns both pipe ends; -1 marks an end that is not open. Copying is deleted because two owners
// would close the same descriptors twice.
class Pipe {
 public:
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  Error Open() {
    if (pipe(fds_) != 0) return Error::Wrapf("unable to create pipe: ", Error::FromErrno(errno));
    for (int fd : fds_) fcntl(fd, F_SETFD, FD_CLOEXEC);  // the monitor must not hold the write end
    return Error();
  }
  int reader() const { return fds_[0]; }
  int writer() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

std::vector<std::string> MonitorEnvironment() {
  std::string prefix = fmt::format("{}=", kMonitorMarkerName);
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    // Drops an inherited marker so that the new environment holds exactly one entry of that name.
    if (!std::string_view(*entry).starts_with(prefix)) env.emplace_back(*entry);
  }
  env.push_back(prefix + std::string(kMonitorMarkerValue));
  return env;
}

// The pointers refer into `texts`, which must stay alive and unchanged until the spawn is done.
// The closing null ends the list, as posix_spawn requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

Error SpawnMonitor(const std::string& path, int input) {
  std::vector<std::string> args = ProgramArguments();
  if (args.empty()) args.push_back(path);
  std::vector<std::string> env = MonitorEnvironment();
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on standard input does not carry close-on-exec, so it survives into the monitor
  // while both original ends are closed there.
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number, so rc is used here and not errno.
  if (rc != 0) return Error::Wrapf("unable to start monitor process: ", Error::FromErrno(rc));
  return Error();
}

Error StartMonitorProcess() {
  ExecutablePathResult executable = ExecutablePath();
  if (executable.err) return executable.err;
  Pipe pipe;
  if (Error err = pipe.Open()) return err;
  if (Error err = SpawnMonitor(executable.path, pipe.reader())) return err;
  // From here a monitor that has gone away must not kill the application with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // Descriptor 2 now keeps the write end open after `pipe` closes its own two on return.
  if (dup2(pipe.writer(), STDERR_FILENO) < 0) {
    return Error::Wrapf("unable to redirect standard error: ", Error::FromErrno(errno));
  }
  return Error();
}

[[noreturn]] void RunMonitor(const CrashCallback& onCrash) {
  // The terminal interrupt reaches both processes; the monitor stays until the application
  // has written its last lines and closed the pipe.
  signal(SIGINT, SIG_IGN);
  // A failed write to a closed terminal must not end the monitor before onCrash has run.
  signal(SIGPIPE, SIG_IGN);
  std::string crash;
  std::thread reader([&crash] { crash = RelayWithHoldBack(STDIN_FILENO, StderrWriter()); });
  // `crash` is written by the reader thread, so it may be read only after the join.
  reader.join();
  if (!crash.empty()) {
    (void)StderrWriter().Write(crash);
    onCrash(crash);
  }
  // Ends here, never in the program's commands; background work (the session) is abandoned.
  _exit(0);
}

}  // namespace

// RunMonitor does not return, so the second line is reached only in the application.
Error StartMonitoring(const CrashCallback& onCrash) {
  if (IsMonitorProcess()) RunMonitor(onCrash);
  return StartMonitorProcess();
}

}  // namespace vantlib::bugsnag
