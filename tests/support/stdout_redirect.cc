/*
 * Swaps descriptor 1 for a file and keeps a duplicate of the old one to put back.
 */
#include "tests/support/stdout_redirect.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace corvanta::testing {

StdoutRedirect::StdoutRedirect(const std::string& path) {
  // Text still buffered belongs to the old output; unflushed, it would land in the file. Restore
  // flushes for the same reason.
  std::fflush(stdout);
  int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) return;
  saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ >= 0 && ::dup2(file, STDOUT_FILENO) < 0) {
    ::close(saved_);
    saved_ = -1;
  }
  ::close(file);
}

StdoutRedirect::~StdoutRedirect() { Restore(); }

void StdoutRedirect::Restore() {
  if (saved_ < 0) return;
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
  saved_ = -1;
}

}  // namespace corvanta::testing
