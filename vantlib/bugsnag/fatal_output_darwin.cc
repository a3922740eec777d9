/*
 * Reads the system-wide numeric ID of the thread that calls it.
 */
#include <pthread.h>

#include "vantlib/bugsnag/fatal_output.h"

namespace vantlib::bugsnag {

uint64_t CurrentThreadId() {
  uint64_t id = 0;
  pthread_threadid_np(nullptr, &id);
  return id;
}

}  // namespace vantlib::bugsnag
