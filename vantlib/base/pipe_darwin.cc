#include <fcntl.h>
#include <sys/stat.h>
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

// FIONREAD on the write end counts the other direction, which is empty; the size in the
// status of either end is what the reading end has not read yet.
Expected<size_t> PipeBacklog(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return Error::FromErrno(errno);
  if (!S_ISFIFO(status.st_mode)) return Error::New("not a pipe");
  return static_cast<size_t>(status.st_size);
}

}  // namespace vantlib
