/*
 * Finds the calling thread's id and the interrupted instruction through the Linux interfaces.
 */
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "vantlib/crash/fatal_output.h"

namespace vantlib::crash {

uint64_t CurrentThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

const void* InterruptedAddress(const void* signal_context) {
  const auto* context = static_cast<const ucontext_t*>(signal_context);
  // Here uc_mcontext is a struct inside the context, not a pointer, so one null check is enough.
  if (context == nullptr) return nullptr;
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<const void*>(context->uc_mcontext.pc);
#else
  return nullptr;
#endif
}

}  // namespace vantlib::crash
