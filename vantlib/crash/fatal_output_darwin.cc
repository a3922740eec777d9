/*
 * Finds the calling thread's id and the interrupted instruction through the macOS interfaces.
 */
#include <pthread.h>
#include <sys/ucontext.h>

#include "vantlib/crash/fatal_output.h"

namespace vantlib::crash {

uint64_t CurrentThreadId() {
  uint64_t id = 0;
  pthread_threadid_np(nullptr, &id);
  return id;
}

const void* InterruptedAddress(const void* signal_context) {
  const auto* context = static_cast<const ucontext_t*>(signal_context);
  // On macOS uc_mcontext is itself a pointer, so it needs a null check of its own before the
  // registers are read.
  if (context == nullptr || context->uc_mcontext == nullptr) return nullptr;
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(context->uc_mcontext->__ss.__rip);
#elif defined(__arm64__)
  return reinterpret_cast<const void*>(__darwin_arm_thread_state64_get_pc(context->uc_mcontext->__ss));
#else
  return nullptr;
#endif
}

}  // namespace vantlib::crash
