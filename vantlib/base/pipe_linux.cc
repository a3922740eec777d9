#include <fcntl.h>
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

}  // namespace vantlib
