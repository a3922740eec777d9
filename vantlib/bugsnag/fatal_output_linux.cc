#include <sys/syscall.h>
#include <unistd.h>

#include "vantlib/bugsnag/fatal_output.h"

namespace vantlib::bugsnag {

uint64_t CurrentThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

}  // namespace vantlib::bugsnag
