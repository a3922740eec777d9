#pragma once

#include <cstddef>
#include <thread>
#include <utility>

namespace vantlib {

// An alternate signal stack for the calling thread while the object lives, so that the
// fatal-signal handlers can still run when the thread has used up its own stack. A thread that
// already has one (a sanitizer's runtime gives each thread its own) keeps it.
class ThreadSignalStack {
 public:
  ThreadSignalStack();
  ~ThreadSignalStack();
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
};

// Starts a thread that runs `body` with an alternate signal stack of its own. Every thread
// the program starts begins here: not every system lets a program act at the start of threads
// created any other way, and without that stack a stack overflow in the thread would end the
// process without a crash report.
template <typename Body>
std::thread StartThread(Body&& body) {
  return std::thread([body = std::forward<Body>(body)]() mutable {
    ThreadSignalStack stack;
    body();
  });
}

}  // namespace vantlib
