#include "vantlib/base/standard_descriptors.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "vantlib/base/pipe.h"

namespace vantlib {
namespace {

// In a child whose standard descriptors all lead to one pipe, closes `closed`, then mends
// them. Exit status 0 when each closed one is now the null device and the others still the
// pipe; a bit per descriptor that is wrong otherwise.
int MendInChild(const std::set<int>& closed) {
  Pipe pipe;
  if (OpenPipe(pipe) != 0) return -1;
  struct stat null_device {};
  struct stat pipe_end {};
  if (::stat("/dev/null", &null_device) != 0 || ::fstat(pipe.write.get(), &pipe_end) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe after a fork of a threaded process.
    for (int fd = 0; fd <= 2; ++fd) ::dup2(pipe.write.get(), fd);
    for (int fd : closed) ::close(fd);
    OpenClosedStandardDescriptors();
    int wrong = 0;
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat now {};
      bool is_null = ::fstat(fd, &now) == 0 && S_ISCHR(now.st_mode) && now.st_rdev == null_device.st_rdev;
      bool is_pipe = ::fstat(fd, &now) == 0 && now.st_ino == pipe_end.st_ino && now.st_dev == pipe_end.st_dev;
      if (closed.contains(fd) ? !is_null : !is_pipe) wrong |= 1 << fd;
    }
    ::_exit(wrong);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(StandardDescriptorsTest, ClosedOnesLeadToTheNullDeviceAndOpenOnesStay) {
  const std::vector<std::set<int>> cases = {{}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const std::set<int>& closed : cases) {
    EXPECT_EQ(MendInChild(closed), 0) << ::testing::PrintToString(closed);
  }
}

}  // namespace
}  // namespace vantlib
