#pragma once

#include <condition_variable>
#include <mutex>

namespace vantlib {

// A reader/writer lock that prefers writers: once a writer waits, new readers queue
// behind it, so a steady stream of readers cannot hold off a change forever.
// Meets the SharedMutex requirements (std::shared_lock / std::unique_lock).
class RwLock {
 public:
  void lock();
  void unlock();
  void lock_shared();
  void unlock_shared();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int readers_ = 0;
  int writers_waiting_ = 0;
  bool writing_ = false;
};

}  // namespace vantlib
