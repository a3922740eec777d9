#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/process_exit.h"

namespace corvanta::testing {

// A child process with its standard output and standard error read through pipes (or its
// standard output given as a descriptor). Killed and reaped when dropped before Finish.
class SpawnedProcess {
 public:
  struct Options {
    std::vector<std::string> argv;  // program path first
    std::vector<std::string> env;   // the whole environment
    int stdout_fd = -1;             // -1: a pipe read by Finish
    int stdin_fd = -1;              // -1: the null device
  };
  struct Outcome : ProcessExit {
    std::string out;
    std::string err;
  };

  explicit SpawnedProcess(const Options& options);
  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // Reads standard output and standard error until both have ended (every process holding
  // them has closed them), then waits for the child.
  Outcome Finish();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool reaped_ = false;
};

}  // namespace corvanta::testing
