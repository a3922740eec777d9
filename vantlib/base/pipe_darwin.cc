#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vantlib/base/pipe.h"

namespace vantlib {

// No pipe2 here: the ends are marked close-on-exec right after; children spawned by this
// process close the gap through POSIX_SPAWN_CLOEXEC_DEFAULT.
int OpenPipe(Pipe& pipe) {
  int fds[2];
  if (::pipe(fds) != 0) return errno;
  pipe.read.reset(fds[0]);
  pipe.write.reset(fds[1]);
  for (int fd : fds) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return errno;
  }
  return 0;
}

}  // namespace vantlib
