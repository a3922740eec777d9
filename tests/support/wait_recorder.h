#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantlib/base/context.h"

namespace corvanta::testing {

// A wait observer that records what each report carries and calls `then` after it, with the
// number of reports so far (a test cancels its context there to end the wait).
class WaitRecorder : public vantlib::WaitObserver {
 public:
  using Then = std::function<void(size_t reports, std::string_view output)>;
  explicit WaitRecorder(Then then = {}) : then_(std::move(then)) {}

  void Waiting(std::string_view output) override {
    reports.emplace_back(output);
    if (then_) then_(reports.size(), output);
  }

  std::vector<std::string> reports;

 private:
  Then then_;
};

}  // namespace corvanta::testing
