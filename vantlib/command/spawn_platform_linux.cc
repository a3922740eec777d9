#include "vantlib/command/spawn_platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vantlib::command::platform {

int LimitInheritedDescriptors(posix_spawn_file_actions_t* actions, short&) {
  // Descriptors opened by libraries without close-on-exec would otherwise leak.
  return posix_spawn_file_actions_addclosefrom_np(actions, 3);
}

int MakeCloexecPipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno; }

}  // namespace vantlib::command::platform
