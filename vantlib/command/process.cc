#include "vantlib/command/process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "vantlib/base/exec_pointers.h"
#include "vantlib/base/pipe.h"
#include "vantlib/command/spawn_platform.h"

extern char** environ;

namespace vantlib::command {
namespace {

// The children running now, each the leader of its process group, until they are reaped.
// Never destroyed: a thread may end them while the process exits.
std::mutex& RunningMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::set<pid_t>& Running() {
  static auto* running = new std::set<pid_t>;
  return *running;
}

// The child and its process group. Until the child is reaped its pid cannot be reused, and
// neither can the group's while any member lives, so this never reaches a stranger.
void KillFamily(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);  // in case it left the group
}

// Owns a started child: killed and reaped if left unreaped, so no path leaves a zombie.
class Child {
 public:
  // `pid` is in Running() already.
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (!reaped_) KillAndReap();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // True once the child has exited and is reaped; does not wait. The registry's lock is held
  // while it reaps, so KillRunningChildren never signals a pid after it was freed.
  bool Reaped() {
    if (reaped_) return true;
    std::lock_guard lock(RunningMutex());
    pid_t r;
    do {
      r = ::waitpid(pid_, &status_, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_ || (r < 0 && errno == ECHILD)) Forget();
    return reaped_;
  }
  // Kills the child and its group, then waits for the child: SIGKILL ends it soon.
  void KillAndReap() {
    if (reaped_) return;
    KillFamily(pid_);
    {
      std::lock_guard lock(RunningMutex());
      Forget();
    }
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
  }
  int status() const { return status_; }

 private:
  void Forget() {
    Running().erase(pid_);
    reaped_ = true;
  }

  pid_t pid_;
  int status_ = 0;
  bool reaped_ = false;
};

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::string SignalName(int sig) {
  switch (sig) {
    case SIGHUP:
      return "hangup";
    case SIGINT:
      return "interrupt";
    case SIGQUIT:
      return "quit";
    case SIGILL:
      return "illegal instruction";
    case SIGTRAP:
      return "trace/breakpoint trap";
    case SIGABRT:
      return "aborted";
    case SIGBUS:
      return "bus error";
    case SIGFPE:
      return "floating point exception";
    case SIGKILL:
      return "killed";
    case SIGUSR1:
      return "user defined signal 1";
    case SIGSEGV:
      return "segmentation fault";
    case SIGUSR2:
      return "user defined signal 2";
    case SIGPIPE:
      return "broken pipe";
    case SIGALRM:
      return "alarm clock";
    case SIGTERM:
      return "terminated";
    default:
      return fmt::format("signal {}", sig);
  }
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return (st.st_mode & 0111) != 0;
}

// The child's view: stdin from the null device, stdout and stderr into the pipe, default
// signal handling and an empty signal mask whatever this process uses.
int PrepareSpawn(SpawnSetup& setup, int pipe_write) {
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
  if (int rc = posix_spawnattr_setpgroup(&setup.attr, 0)) return rc;  // a group of its own
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  if (int rc = posix_spawnattr_setsigmask(&setup.attr, &none)) return rc;
  if (int rc = posix_spawnattr_setsigdefault(&setup.attr, &all)) return rc;
  auto* actions = &setup.actions;
  if (int rc = posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) return rc;
  if (int rc = posix_spawn_file_actions_adddup2(actions, pipe_write, STDOUT_FILENO)) return rc;
  if (int rc = posix_spawn_file_actions_adddup2(actions, pipe_write, STDERR_FILENO)) return rc;
  if (int rc = platform::LimitInheritedDescriptors(actions, flags)) return rc;
  return posix_spawnattr_setflags(&setup.attr, flags);
}

// Collects output until the pipe closes, killing the child once the context ends.
// After a kill, whatever is already in the pipe is taken and the rest is abandoned:
// a descendant that left the child's group may still hold the pipe open, and the time limit
// must hold.
void Collect(const Context& ctx, Child& child, int pipe_read, text::TailKeeper& output, RunResult& result) {
  const int cancel_fd = ctx.CancelFd();
  for (;;) {
    if (Error err = ctx.Err()) {
      result.context_err = err;
      child.KillAndReap();
      ReadAvailable(pipe_read, output);
      return;
    }
    ctx.ReportWait(output.View());
    pollfd fds[2] = {{pipe_read, POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    int n = ::poll(fds, cancel_fd >= 0 ? 2 : 1, static_cast<int>(ctx.PollTimeout(kWaitReportInterval).count()));
    if (n < 0 && errno != EINTR) return;
    if (n > 0 && fds[0].revents != 0 && !ReadAvailable(pipe_read, output)) return;
  }
}

// Waits for a child that closed its output, still killing it if the context ends.
void AwaitExit(const Context& ctx, Child& child, std::string_view output, RunResult& result) {
  const int cancel_fd = ctx.CancelFd();
  while (!child.Reaped()) {
    if (Error err = ctx.Err()) {
      result.context_err = err;
      child.KillAndReap();
      return;
    }
    ctx.ReportWait(output);
    pollfd fd{cancel_fd, POLLIN, 0};
    ::poll(&fd, cancel_fd >= 0 ? 1 : 0, static_cast<int>(ctx.PollTimeout(std::chrono::milliseconds(10)).count()));
  }
}

}  // namespace

const Error& ErrNotFound() {
  static const Error error = Error::Sentinel("executable file not found in $PATH");
  return error;
}

const Error& ErrDot() {
  static const Error error = Error::Sentinel("cannot run executable found relative to current directory");
  return error;
}

Expected<std::string> LookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return {name, Error()};
  const char* path_env = std::getenv("PATH");
  std::string_view dirs = path_env ? path_env : "";
  while (!name.empty()) {  // an empty name is never found
    size_t end = dirs.find(':');
    std::string dir(dirs.substr(0, end));
    if (dir.empty()) dir = ".";  // an empty entry names the working directory
    std::string candidate = dir + "/" + name;
    if (IsExecutableFile(candidate)) {
      // Whoever can write to the working directory (often /tmp) would choose the program.
      if (dir.front() != '/') {
        return {"", Error::Wrap(fmt::format("exec: \"{}\": {}", name, ErrDot().message()), ErrDot())};
      }
      return {candidate, Error()};
    }
    if (end == std::string_view::npos) break;
    dirs.remove_prefix(end + 1);
  }
  return {"", Error::Wrap(fmt::format("exec: \"{}\": {}", name, ErrNotFound().message()), ErrNotFound())};
}

namespace {

// The text of a wait status as a run error reports it: "exit status 2", "signal: killed".
std::string WaitStatusText(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    std::string text = "signal: " + SignalName(WTERMSIG(status));
    if (WCOREDUMP(status)) text += " (core dumped)";
    return text;
  }
  return fmt::format("wait status {}", status);
}

}  // namespace

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

RunResult RunCombined(const Context& ctx, const Command& cmd) {
  RunResult result;
  Expected<std::string> resolved = LookPath(cmd.program);
  if (resolved.err) {
    result.err = resolved.err;
    return result;
  }
  if (Error err = ctx.Err()) {
    result.err = result.context_err = err;
    return result;
  }

  Pipe pipe;
  int failed = OpenPipe(pipe);
  if (!failed) failed = SetNonBlocking(pipe.read.get());  // the child's end stays blocking
  if (failed) {
    result.err = Error::FromErrno(failed);
    return result;
  }

  SpawnSetup setup;
  if (int rc = PrepareSpawn(setup, pipe.write.get())) {
    result.err = Error::FromErrno(rc);
    return result;
  }
  std::vector<std::string> argv_items{cmd.program};
  argv_items.insert(argv_items.end(), cmd.args.begin(), cmd.args.end());
  std::vector<char*> argv = ExecPointers(argv_items);
  std::vector<std::string> env_items = cmd.env.value_or(std::vector<std::string>{});
  std::vector<char*> envp = ExecPointers(env_items);

  pid_t pid = 0;
  {
    // Listed as it starts: a KillRunningChildren meanwhile waits and then finds it.
    std::lock_guard lock(RunningMutex());
    int rc = posix_spawn(&pid, resolved.value.c_str(), &setup.actions, &setup.attr, argv.data(),
                         cmd.env ? envp.data() : environ);
    if (rc != 0) {
      result.err = Error::FromErrno(rc);
      return result;
    }
    Running().insert(pid);
  }
  result.started = true;
  pipe.write.reset();  // the pipe closes when every writer in the child's family is done

  Child child(pid);
  text::TailKeeper output(kMaxCapturedOutput);
  Collect(ctx, child, pipe.read.get(), output, result);
  if (!result.context_err) AwaitExit(ctx, child, output.View(), result);
  result.output = output.Take();
  int status = child.status();
  if (WIFEXITED(status)) result.context_err = Error();  // it ended on its own after all
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) result.err = Error::New(WaitStatusText(status));
  return result;
}

void KillRunningChildren() {
  std::lock_guard lock(RunningMutex());
  for (pid_t pid : Running()) KillFamily(pid);
}

}  // namespace vantlib::command
