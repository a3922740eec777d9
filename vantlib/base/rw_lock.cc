/*
 * Keeps two counts and a flag under one mutex, with readers and writers waiting on the same
 * condition variable.
 */
#include "vantlib/base/rw_lock.h"

namespace vantlib {

void RwLock::lock() {
  std::unique_lock guard(mutex_);
  // Counted before the wait, so that lock_shared holds back new readers from now on.
  ++writers_waiting_;
  cv_.wait(guard, [&] { return !writing_ && readers_ == 0; });
  --writers_waiting_;
  writing_ = true;
}

void RwLock::unlock() {
  {
    std::lock_guard guard(mutex_);
    writing_ = false;
  }
  cv_.notify_all();
}

void RwLock::lock_shared() {
  std::unique_lock guard(mutex_);
  cv_.wait(guard, [&] { return !writing_ && writers_waiting_ == 0; });
  ++readers_;
}

void RwLock::unlock_shared() {
  bool last;
  {
    std::lock_guard guard(mutex_);
    last = --readers_ == 0;
  }
  if (last) cv_.notify_all();
}

}  // namespace vantlib
