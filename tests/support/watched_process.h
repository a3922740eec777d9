#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process_exit.h"

namespace corvanta::testing {

// A program started by a test. Its standard output is either written to a file or read
// line by line into memory; its standard error goes to a file, is inherited, or is
// collected. It is stopped and reaped when the object goes.
class WatchedProcess {
 public:
  struct Options {
    std::vector<std::string> argv;
    std::optional<std::vector<std::string>> env;  // nullopt: this process's environment
    std::string cwd;                              // empty: this process's directory
    std::string stdout_file;                      // empty: lines are collected (see WaitForLine)
    std::string stderr_file;                      // empty: inherited, unless collected
    bool stderr_to_stdout = false;                // standard error joins standard output
    bool collect_stderr = false;                  // standard error is read into memory (see ErrorText)
  };

  explicit WatchedProcess(const Options& options);
  ~WatchedProcess();
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // Waits until a collected output line satisfies `match`; false after `timeout` or when
  // the output ended first.
  bool WaitForLine(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout);
  std::vector<std::string> Lines();
  // The collected standard output and standard error, byte for byte.
  std::string OutputText();
  std::string ErrorText();
  // Waits until every writer of the collected outputs has closed them (descendants that
  // inherited them included); false after `timeout`.
  bool WaitForOutputEnd(std::chrono::milliseconds timeout);

  void Signal(int signal);
  // Waits for the exit; the wait status, or nullopt after `timeout` (the child then runs on).
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL after a grace period; reaps the child.
  void Stop();

 private:
  void ReadLines(int fd);
  void ReadErrors(int fd);

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::thread reader_;
  std::thread error_reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::string output_text_;
  std::string error_text_;
  bool output_ended_ = false;
  bool errors_ended_ = true;
};

// A finished run of a program: its exit code (-signal when killed), standard output and
// standard error.
struct ExitInfo : ProcessExit {
  bool timed_out = false;  // still running at the time limit, and stopped
  std::string out;
  std::string err;
};

}  // namespace corvanta::testing
