#include "vantlib/command/spawn_platform.h"

namespace vantlib::command::platform {

int LimitInheritedDescriptors(posix_spawn_file_actions_t* actions, short&) {
  // Descriptors opened by libraries without close-on-exec would otherwise leak.
  return posix_spawn_file_actions_addclosefrom_np(actions, 3);
}

}  // namespace vantlib::command::platform
