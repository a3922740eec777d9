#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vantlib/base/writer.h"

namespace corvanta::testing {

// Points the process logger at memory while it lives, then back at standard error.
class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::string Text() const;
  // Each line parsed as JSON.
  std::vector<nlohmann::json> Lines() const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace corvanta::testing
