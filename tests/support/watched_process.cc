/*
 * Runs a child through fork and exec and lets a test follow its output and exit. Up to two reader
 * threads drain the pipes into memory; mutex_ guards what they share with the callers, and
 * changed_ wakes waiters on a new line or the end of a stream. pid_ and status_ are outside that
 * lock, so Signal, Wait and Stop must not run concurrently. Once status_ is set the child has been
 * reaped and its pid is no longer used for signals. Destruction stops the child before joining the
 * readers.
 */
#include "tests/support/watched_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "vantlib/base/exec_pointers.h"
#include "vantlib/base/pipe.h"

extern char** environ;

namespace corvanta::testing {
namespace {

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(char* const* argv, char* const* envp, const char* cwd, int out_fd, int err_fd) {
  int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
  // The copies dup2 makes do not have close-on-exec set, so they survive the exec. A negative
  // descriptor leaves the stream inherited.
  if (out_fd >= 0) ::dup2(out_fd, STDOUT_FILENO);
  if (err_fd >= 0) ::dup2(err_fd, STDERR_FILENO);
  // A fresh process group keeps terminal signals meant for the test away from the child.
  ::setpgid(0, 0);
  // Blocked signals stay blocked across exec, so a mask set in the test process would otherwise
  // reach the program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGPIPE, SIG_DFL);
  // As a shell leaves it, whatever this process ignores: a size limit must end a child that
  // does not ignore it itself.
  ::signal(SIGXFSZ, SIG_DFL);
  // The parent sees a bad directory (126) or a failed exec (127) only as an exit code; started()
  // is true in both cases.
  if (cwd != nullptr && ::chdir(cwd) != 0) ::_exit(126);
  ::execve(argv[0], argv, envp);
  ::execvp(argv[0], argv);  // a bare name: look it up in this process's PATH
  ::_exit(127);
}

}  // namespace

WatchedProcess::WatchedProcess(const Options& options) {
  std::vector<std::string> argv_texts = options.argv;
  std::vector<std::string> env_texts;
  if (options.env) {
    env_texts = *options.env;
  } else {
    for (char** e = environ; *e != nullptr; ++e) env_texts.emplace_back(*e);
  }
  // Built before the fork, since allocating memory in the child would not be async-signal-safe.
  std::vector<char*> argv = vantlib::ExecPointers(argv_texts);
  std::vector<char*> envp = vantlib::ExecPointers(env_texts);

  vantlib::Pipe output, errors;
  vantlib::UniqueFd out, err;  // the child's standard output and error
  if (!options.stdout_file.empty()) {
    out.reset(::open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  } else if (vantlib::OpenPipe(output) == 0) {
    out = std::move(output.write);
  }
  // When several options are set, collecting wins over joining standard output, and that over a
  // file. With none of them err stays negative and the child inherits standard error.
  if (options.collect_stderr && vantlib::OpenPipe(errors) == 0) {
    err = std::move(errors.write);
  } else if (options.stderr_to_stdout && out.get() >= 0) {
    err.reset(::fcntl(out.get(), F_DUPFD_CLOEXEC, 3));
  } else if (!options.stderr_file.empty()) {
    err.reset(::open(options.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  }
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

  pid_ = ::fork();
  if (pid_ == 0) ExecChild(argv.data(), envp.data(), cwd, out.get(), err.get());
  // The parent must drop its write ends, or the readers would not see the end of the output even
  // after the child exits.
  out.reset();
  err.reset();
  // With no pipe to read, the output counts as ended, so WaitForLine returns at once instead of
  // using up its timeout.
  if (output.read.get() < 0) {
    output_ended_ = true;
  } else if (pid_ > 0) {
    reader_ = std::thread([this, fd = output.read.release()] { ReadLines(fd); });
  }
  if (errors.read.get() >= 0 && pid_ > 0) {
    // The flag starts out true so that WaitForOutputEnd does not wait for a stream nobody
    // collects. It is cleared before the thread starts, so it cannot overwrite the end that thread
    // reports.
    errors_ended_ = false;
    error_reader_ = std::thread([this, fd = errors.read.release()] { ReadErrors(fd); });
  }
  if (pid_ < 0) {
    std::lock_guard lock(mutex_);
    output_ended_ = true;
  }
}

WatchedProcess::~WatchedProcess() {
  Stop();
  // A join lasts until every holder of the write end has closed it, including descendants of the
  // child.
  if (reader_.joinable()) reader_.join();
  if (error_reader_.joinable()) error_reader_.join();
}

void WatchedProcess::ReadErrors(int fd) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    error_text_.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  errors_ended_ = true;
  changed_.notify_all();
}

std::string WatchedProcess::OutputText() {
  std::lock_guard lock(mutex_);
  return output_text_;
}

std::string WatchedProcess::ErrorText() {
  std::lock_guard lock(mutex_);
  return error_text_;
}

bool WatchedProcess::WaitForOutputEnd(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return output_ended_ && errors_ended_; });
}

void WatchedProcess::ReadLines(int fd) {
  // Holds an unfinished line between reads: "rea" and then "dy\nli" give the line "ready" and keep
  // "li", which becomes a line of its own if the output ends there.
  std::string pending;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    {
      std::lock_guard lock(mutex_);
      output_text_.append(buffer, static_cast<size_t>(n));
    }
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::lock_guard lock(mutex_);
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      changed_.notify_all();
    }
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  if (!pending.empty()) lines_.push_back(pending);
  output_ended_ = true;
  changed_.notify_all();
}

bool WatchedProcess::WaitForLine(const std::function<bool(const std::string&)>& match,
                                 std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // An index stays valid when lines_ reallocates, and lines are only appended, so each is tested
  // once. `match` runs with mutex_ held and must not call Lines or another method that locks it.
  size_t checked = 0;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (; checked < lines_.size(); ++checked) {
      if (match(lines_[checked])) return true;
    }
    // Tested after the lines, so a match in the last output still counts.
    if (output_ended_) return false;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      for (; checked < lines_.size(); ++checked) {
        if (match(lines_[checked])) return true;
      }
      return false;
    }
  }
}

std::vector<std::string> WatchedProcess::Lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

void WatchedProcess::Signal(int signal) {
  // After reaping, the system may give the pid to an unrelated process, so no signal is sent then.
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

std::optional<int> WatchedProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  // A child can be reaped only once, so later calls return the stored status.
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = status;
      return status_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    // The deadline comes after waitpid, so even a zero timeout polls once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Polling the exit keeps SIGCHLD handling out of the test process.
    ::usleep(2000);
  }
}

// Signals go to the child alone, not to its process group. SIGKILL cannot be caught or ignored,
// and the second wait is there to reap the child.
void WatchedProcess::Stop() {
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGTERM);
  if (Wait(std::chrono::seconds(5))) return;
  ::kill(pid_, SIGKILL);
  Wait(std::chrono::seconds(30));
}

}  // namespace corvanta::testing
