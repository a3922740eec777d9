#include "vantlib/base/thread_start.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace vantlib {
namespace {

constexpr std::size_t kMinimumStackSize = 64 * 1024;

std::size_t PageSize() {
  long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

}  // namespace

ThreadSignalStack::ThreadSignalStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  // SIGSTKSZ is not a constant everywhere; the stack is a whole number of pages.
  const std::size_t page = PageSize();
  std::size_t size = std::max(kMinimumStackSize, static_cast<std::size_t>(SIGSTKSZ));
  size = (size + page - 1) / page * page;
  void* mapping = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return;
  // The lowest page guards the memory below: a handler that overruns the stack faults there.
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping) + page;
  stack.ss_size = size;
  if (::mprotect(mapping, page, PROT_NONE) != 0 || ::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(mapping, size + page);
    return;
  }
  mapping_ = mapping;
  mapping_size_ = size + page;
}

ThreadSignalStack::~ThreadSignalStack() {
  if (mapping_ == nullptr) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
  ::munmap(mapping_, mapping_size_);
}

}  // namespace vantlib
