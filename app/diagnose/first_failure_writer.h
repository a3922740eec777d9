#pragma once

#include <string_view>

#include "vantlib/base/error.h"
#include "vantlib/base/writer.h"

namespace corvanta::diagnose {

// Passes every write on and keeps the first that failed or was short. The console printer
// ignores write errors so that the diagnosis goes on; the log file's are still told at the
// end of the run, since the log is what goes to support.
class FirstFailureWriter : public vantlib::Writer {
 public:
  explicit FirstFailureWriter(vantlib::Writer& w) : w_(w) {}

  vantlib::WriteResult Write(std::string_view p) override;

  // Empty while every write went through whole.
  const vantlib::Error& first_failure() const { return first_failure_; }

 private:
  vantlib::Writer& w_;
  vantlib::Error first_failure_;
};

}  // namespace corvanta::diagnose
