#include <linux/magic.h>
#include <sys/vfs.h>

#include "vantlib/file/path_walk.h"

namespace vantlib::file {

// The process file system: /proc/self/fd/N (and so /dev/stdout and /dev/fd/N) lead to the
// open file itself, which may be a pipe or a deleted file that no path names.
bool KernelResolvesLinks(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

}  // namespace vantlib::file
