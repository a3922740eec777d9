/*
 * Splits a waitpid status into exit code or signal, leaving the other field as it was.
 */
#include "tests/support/process_exit.h"

#include <sys/wait.h>

namespace corvanta::testing {

void ProcessExit::SetWaitStatus(int wait_status) {
  if (WIFEXITED(wait_status)) exit_code = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) signal = WTERMSIG(wait_status);
}

}  // namespace corvanta::testing
