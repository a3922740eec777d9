#pragma once

#include <string_view>
#include <vector>

#include "vantlib/base/writer.h"

namespace corvanta::diagnose {

// Writes every piece to each destination in order; stops at the first destination that
// fails or accepts less than offered.
class TeeWriter : public vantlib::Writer {
 public:
  explicit TeeWriter(std::vector<vantlib::Writer*> destinations)
      : destinations_(std::move(destinations)) {}

  vantlib::WriteResult Write(std::string_view p) override;

 private:
  std::vector<vantlib::Writer*> destinations_;
};

}  // namespace corvanta::diagnose
