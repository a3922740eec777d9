#include "vantlib/command/spawn_platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vantlib::command::platform {

int LimitInheritedDescriptors(posix_spawn_file_actions_t*, short& flags) {
  // Every descriptor not named by a file action is closed in the child.
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  return 0;
}

int MakeCloexecPipe(int fds[2]) {
  // No pipe2 here; children spawned by this process close the gap through
  // POSIX_SPAWN_CLOEXEC_DEFAULT.
  if (::pipe(fds) != 0) return errno;
  for (int i = 0; i < 2; ++i) ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
  return 0;
}

}  // namespace vantlib::command::platform
