#include "vantlib/file/path_walk.h"

namespace vantlib::file {

// No links here lead to open files: /dev/stdout is an ordinary link to fd/1, and the entries
// of /dev/fd are nodes whose open duplicates the descriptor.
bool KernelResolvesLinks(int) { return false; }

}  // namespace vantlib::file
