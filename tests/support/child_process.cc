/*
 * Starts a program with fork and execve, feeds its standard input and gathers both outputs in one
 * poll loop, then reaps it. RunChild opens the streams, the child wires them up in ExecChild, and
 * the parent goes on to Exchange and then Reap under one shared deadline. Before Exchange the
 * parent has to drop its copies of the child's ends: while it held a write end itself, the outputs
 * would never reach end of file.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/support/terminal.h"
#include "vantlib/base/exec_pointers.h"
#include "vantlib/base/pipe.h"
#include "vantlib/base/unique_fd.h"

extern char** environ;

namespace corvanta::testing {
namespace {

using Clock = std::chrono::steady_clock;

using Fd = vantlib::UniqueFd;

// Returns the first executable match in PATH. Empty entries are skipped rather than read as the
// current directory: "/bin::/usr/bin" tries only /bin and /usr/bin. Without a match the bare name
// goes to execve, which takes it relative to the child's working directory.
std::string Resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return program;
}

// In the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void ExecChild(const std::string& path, char** argv, char** envp, const std::string& cwd, int in_fd,
                            int out_fd, int err_fd, bool terminal) {
  // TIOCSCTTY works only for a session leader, so setsid comes first. Both branches make the child
  // the leader of a group whose id is its pid, which KillGroup relies on.
  if (terminal) {
    ::setsid();
    ::ioctl(out_fd, TIOCSCTTY, 0);
  } else {
    ::setpgid(0, 0);
  }
  ::dup2(in_fd, STDIN_FILENO);
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  // The signal mask and ignored signals survive execve, so without these resets the program would
  // inherit the SIGPIPE that RunChild ignores.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGCHLD}) ::signal(sig, SIG_DFL);
  // 126 stands for a failed chdir and 127 for a failed execve. _exit leaves the exit handlers and
  // buffered output copied from the test alone.
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
  ::execve(path.c_str(), argv, envp);
  ::_exit(127);
}

// A child's standard streams: the test's ends, and the child's until it has started.
struct ChildStreams {
  vantlib::Pipe in, out, err;
  Fd terminal_master, terminal_slave;
  Fd null_in;

  int child_in(const ChildOptions& options) const { return options.stdin_data ? in.read.get() : null_in.get(); }
  int child_out(const ChildOptions& options) const {
    return options.stdout_terminal ? terminal_slave.get() : out.write.get();
  }
  int test_out(const ChildOptions& options) const {
    return options.stdout_terminal ? terminal_master.get() : out.read.get();
  }
  // Once the child has its copies.
  void CloseChildEnds() {
    in.read.reset();
    out.write.reset();
    err.write.reset();
    terminal_slave.reset();
    null_in.reset();
  }
};

// Opens the pipes (and the terminal) of a child: 0, or an errno code.
int OpenStreams(const ChildOptions& options, ChildStreams& streams) {
  int failed = vantlib::OpenPipe(streams.in);
  if (!failed) failed = vantlib::OpenPipe(streams.err);
  if (failed) return failed;
  if (options.stdout_terminal) {
    int master, slave;
    if (OpenTerminal(&master, &slave) != 0) return errno;
    streams.terminal_master = Fd(master);
    streams.terminal_slave = Fd(slave);
  } else if ((failed = vantlib::OpenPipe(streams.out)) != 0) {
    return failed;
  }
  streams.null_in = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  return 0;
}

// A negative pid addresses the whole group. The second kill covers the moment before the child has
// formed its group, when the first finds no such group.
void KillGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

// Feeds the child its standard input and reads both outputs until they close, or until the
// deadline, when the child and its group are killed.
void Exchange(pid_t pid, ChildStreams& streams, const ChildOptions& options, Clock::time_point deadline,
              ChildResult& result) {
  int out_fd = streams.test_out(options);
  int err_fd = streams.err.read.get();
  vantlib::UniqueFd& in = streams.in.write;
  std::string stdin_rest = options.stdin_data.value_or("");
  // With nothing to send the pipe is closed at once, so a child that reads it sees end of file.
  if (stdin_rest.empty()) in.reset();
  // A blocking write of large input could stall both sides: the child waiting for its output to be
  // read, the test waiting for room in the input pipe.
  for (int fd : {out_fd, err_fd, in.get()}) {
    if (fd >= 0) vantlib::SetNonBlocking(fd);
  }
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      KillGroup(pid);
      break;
    }
    // poll skips negative descriptors, so a closed stream keeps its slot and reports no events.
    pollfd fds[3] = {
        {out_open ? out_fd : -1, POLLIN, 0}, {err_open ? err_fd : -1, POLLIN, 0}, {in.get(), POLLOUT, 0}};
    // With 60000 ms left this waits at most 1000 ms, with 300 ms left at most 300; then the time
    // is measured again.
    int n = ::poll(fds, 3, static_cast<int>(std::min<long>(left.count(), 1000)));
    if (n < 0 && errno != EINTR) break;
    if (fds[0].revents) {
      size_t before = result.out.size();
      out_open = vantlib::ReadAvailable(out_fd, result.out);
      if (options.on_output && result.out.size() > before) options.on_output(result.out, pid);
    }
    if (fds[1].revents) err_open = vantlib::ReadAvailable(err_fd, result.err);
    // The child has stopped reading. The rest of the input is dropped, and its outputs are still
    // read.
    if (fds[2].revents & (POLLERR | POLLHUP)) {
      in.reset();
    } else if (fds[2].revents & POLLOUT) {
      ssize_t written = ::write(in.get(), stdin_rest.data(), stdin_rest.size());
      if (written > 0) stdin_rest.erase(0, static_cast<size_t>(written));
      if (stdin_rest.empty()) in.reset();
    }
  }
  // After a timeout or a failed poll, this collects what is already buffered, without waiting for
  // more.
  if (out_open) vantlib::ReadAvailable(out_fd, result.out);
  if (err_open) vantlib::ReadAvailable(err_fd, result.err);
}

// Reaps the child once its output has closed; it may still run, and the deadline holds here too.
void Reap(pid_t pid, Clock::time_point deadline, ChildResult& result) {
  int status = 0;
  for (;;) {
    // After a kill it is fine to block, as SIGKILL ends the child. Until then WNOHANG with a pause
    // of 10 ms keeps the deadline in view.
    pid_t r = ::waitpid(pid, &status, result.timed_out ? 0 : WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    if (r == 0 && Clock::now() >= deadline) {
      result.timed_out = true;
      KillGroup(pid);
    } else if (r == 0) {
      ::poll(nullptr, 0, 10);
    }
  }
  result.SetWaitStatus(status);
}

}  // namespace

ChildResult RunChild(const std::string& program, const ChildOptions& options) {
  ChildResult result;
  if (options.stdin_data) {
    // A child that stops reading must not end the test with SIGPIPE.
    static const bool ignore_sigpipe = (::signal(SIGPIPE, SIG_IGN), true);
    (void)ignore_sigpipe;
  }
  ChildStreams streams;
  if (int failed = OpenStreams(options, streams)) {
    result.start_error = std::strerror(failed);
    return result;
  }
  // Everything that allocates happens before the fork: in a threaded process another thread may
  // hold the allocator's lock at that moment, and the child's copy would stay locked.
  std::string path = Resolve(program);
  std::vector<std::string> argv_items{options.argv0.value_or(program)};
  argv_items.insert(argv_items.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_items = options.env ? *options.env : EnvironWith({});
  std::vector<char*> argv = vantlib::ExecPointers(argv_items);
  std::vector<char*> envp = vantlib::ExecPointers(env_items);

  pid_t pid = ::fork();
  if (pid < 0) {
    result.start_error = std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    ExecChild(path, argv.data(), envp.data(), options.cwd, streams.child_in(options), streams.child_out(options),
              streams.err.write.get(), options.stdout_terminal);
  }
  streams.CloseChildEnds();
  const auto deadline = Clock::now() + options.time_limit;
  Exchange(pid, streams, options, deadline, result);
  Reap(pid, deadline, result);
  return result;
}

// Leaves out the inherited entries named in the changes, then appends those with a value. With A=1
// and B=2 inherited, setting A to 3 and B to nullopt drops both and adds A=3.
std::vector<std::string> EnvironWith(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    bool changed = false;
    for (const auto& [name, value] : changes) changed = changed || name == key;
    if (!changed) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

}  // namespace corvanta::testing
