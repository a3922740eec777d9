/*
 * Runs the console diagnosis on the calling thread with a deadline context, and redirects standard
 * output just around that call.
 */
#include "tests/support/in_process_diagnosis.h"

#include "app/console/printer.h"
#include "tests/support/stdout_redirect.h"

namespace corvanta::testing {

vantlib::Error RunDiagnosisInProcess(const TestWorld& world, const std::string& log_path,
                                     const std::string& out_path, const diagnose::DiagnoseTimings& timings,
                                     std::chrono::milliseconds limit) {
  diagnose::RunTargets targets = world.targets();
  // Changed on a local copy, so `world` keeps its own log path for later runs.
  targets.log_path = log_path;
  auto ctx = vantlib::Context::WithTimeout(vantlib::Context::Background(), limit);
  StdoutRedirect redirect(out_path);
  vantlib::Error err = diagnose::RunDiagnoseConsole(ctx, console::StdoutPrinter(), targets, timings);
  redirect.Restore();
  return err;
}

}  // namespace corvanta::testing
