#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process_exit.h"

// Running a program from a test and capturing what it does.
namespace corvanta::testing {

struct ChildOptions {
  std::vector<std::string> args;                // after the program; argv[0] is argv0 or the program
  std::optional<std::string> argv0;             // what the child sees as its invocation path
  std::optional<std::vector<std::string>> env;  // "KEY=value" entries; nullopt inherits
  std::string cwd;                              // empty: the test's own
  std::optional<std::string> stdin_data;        // nullopt: the null device
  bool stdout_terminal = false;                 // stdout on a pseudo-terminal (output passed raw)
  std::chrono::milliseconds time_limit{60000};  // then the child's process group is killed
  // Called whenever standard output grew, with all of it so far and the child's pid: a test
  // acts there (sends a signal) once the output shows what it waits for.
  std::function<void(const std::string& out, pid_t pid)> on_output;
};

struct ChildResult : ProcessExit {
  std::string out;
  std::string err;
  bool timed_out = false;   // killed at the time limit
  std::string start_error;  // set when it could not be started
};

// Runs `program` (searched in PATH when it has no slash) to completion: standard output and
// standard error captured separately, until both are closed and the child is reaped. The
// child leads a process group of its own, so descendants are killed with it at the limit.
ChildResult RunChild(const std::string& program, const ChildOptions& options = {});

// This process's environment with `changes` applied: a value sets the variable, nullopt
// removes it.
std::vector<std::string> EnvironWith(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);

}  // namespace corvanta::testing
