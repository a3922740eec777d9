#pragma once

// How a child process ended, the one way every test runner reports it.
namespace corvanta::testing {

struct ProcessExit {
  int exit_code = -1;  // when it exited
  int signal = 0;      // when a signal ended it

  bool exited_with(int code) const { return signal == 0 && exit_code == code; }
  bool killed_by(int sig) const { return signal == sig; }

  // Takes the exit code or the signal from a wait status of waitpid.
  void SetWaitStatus(int wait_status);
};

}  // namespace corvanta::testing
