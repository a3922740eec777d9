#include "vantlib/command/spawn_platform.h"

namespace vantlib::command::platform {

int LimitInheritedDescriptors(posix_spawn_file_actions_t*, short& flags) {
  // Every descriptor not named by a file action is closed in the child.
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  return 0;
}

}  // namespace vantlib::command::platform
