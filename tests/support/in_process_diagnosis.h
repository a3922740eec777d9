#pragma once

#include <chrono>
#include <string>

#include "app/diagnose/diagnose.h"
#include "tests/support/test_world.h"
#include "vantlib/base/error.h"

namespace corvanta::testing {

// Runs the whole diagnosis against `world` in this process, its standard output in the file
// `out_path` and its transcript appended to `log_path`, and returns what it returned. A run
// that outlives `limit` is cancelled by it, which shows as a cancelled transcript instead of
// a hang.
vantlib::Error RunDiagnosisInProcess(const TestWorld& world, const std::string& log_path,
                                     const std::string& out_path, const diagnose::DiagnoseTimings& timings,
                                     std::chrono::milliseconds limit);

}  // namespace corvanta::testing
