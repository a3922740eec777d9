#include "vantlib/base/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace vantlib {

void OpenClosedStandardDescriptors() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: this one, since the lower ones are open by now.
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0 || null_fd == fd) continue;
    ::dup2(null_fd, fd);
    ::close(null_fd);
  }
}

}  // namespace vantlib
