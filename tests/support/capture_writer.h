/*
 * Records each write as its own string under a mutex, so a test can check both the joined text and
 * where one write ended, even while other threads are still writing.
 */
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vantlib/base/writer.h"

namespace corvanta::testing {

// A writer that keeps every write separately, in order.
class CaptureWriter : public vantlib::Writer {
 public:
  vantlib::WriteResult Write(std::string_view p) override {
    std::lock_guard lock(mutex_);
    writes_.emplace_back(p);
    return {p.size(), vantlib::Error()};
  }
  // Returns a copy, so the caller can walk it without holding the lock.
  std::vector<std::string> writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  // All writes joined.
  std::string text() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& w : writes_) all += w;
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> writes_;
};

}  // namespace corvanta::testing
