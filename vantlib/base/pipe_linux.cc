#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "vantlib/base/pipe.h"

namespace vantlib {

int OpenPipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  pipe.read.reset(fds[0]);
  pipe.write.reset(fds[1]);
  return 0;
}

// The count covers the whole pipe, whichever end asks.
Expected<size_t> PipeBacklog(int fd) {
  int unread = 0;
  if (::ioctl(fd, FIONREAD, &unread) != 0) return Error::FromErrno(errno);
  return static_cast<size_t>(unread);
}

}  // namespace vantlib
