#pragma once

#include <spawn.h>

// The one part of starting a child that differs between systems: making sure the child
// inherits no descriptor beyond those the file actions give it. Returns 0 or an errno code.
namespace vantlib::command::platform {

// `flags` are the spawn attribute flags about to be set.
int LimitInheritedDescriptors(posix_spawn_file_actions_t* actions, short& flags);

}  // namespace vantlib::command::platform
