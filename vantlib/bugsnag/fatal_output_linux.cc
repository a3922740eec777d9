#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "vantlib/bugsnag/fatal_output.h"

namespace vantlib::bugsnag {

uint64_t CurrentThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

const void* InterruptedAddress(const void* signalContext) {
  const auto* context = static_cast<const ucontext_t*>(signalContext);
  if (context == nullptr) return nullptr;
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<const void*>(context->uc_mcontext.pc);
#else
  return nullptr;
#endif
}

}  // namespace vantlib::bugsnag

// A sanitizer runtime wraps thread creation itself and gives each thread an alternate signal
// stack; a second wrapper in the executable would hide the runtime's wrapper where the runtime
// is linked in statically.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTLIB_SANITIZER_WRAPS_THREADS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VANTLIB_SANITIZER_WRAPS_THREADS 1
#endif
#endif

#ifndef VANTLIB_SANITIZER_WRAPS_THREADS

namespace vantlib::bugsnag {
namespace {

constexpr size_t kThreadSignalStackSize = 64 * 1024;

// An alternate signal stack for the calling thread while it lives, so that the fatal-signal
// handlers can run when the thread has run out of its own stack. A thread that already has
// one (a sanitizer's runtime gives each thread its own) keeps it.
class ThreadSignalStack {
 public:
  ThreadSignalStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    void* memory = mmap(nullptr, kThreadSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kThreadSignalStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
      munmap(memory, kThreadSignalStackSize);
      return;
    }
    memory_ = memory;
  }
  ~ThreadSignalStack() {
    if (memory_ == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory_, kThreadSignalStackSize);
  }
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  void* memory_ = nullptr;
};

struct ThreadStart {
  void* (*routine)(void*);
  void* argument;
};

void* RunWithSignalStack(void* start) {
  ThreadStart copy = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  ThreadSignalStack stack;
  return copy.routine(copy.argument);
}

using ThreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace
}  // namespace vantlib::bugsnag

// Every thread of the program, including those that libraries start, begins on the wrapper
// above: the C library offers no other way to act at the start of each thread.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) {
  using namespace vantlib::bugsnag;
  static const auto create = reinterpret_cast<ThreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));
  if (create == nullptr) return EAGAIN;
  auto* start = new (std::nothrow) ThreadStart{routine, argument};
  if (start == nullptr) return EAGAIN;
  int rc = create(thread, attributes, RunWithSignalStack, start);
  if (rc != 0) delete start;
  return rc;
}

#endif  // VANTLIB_SANITIZER_WRAPS_THREADS
