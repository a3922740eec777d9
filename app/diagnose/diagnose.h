#pragma once

#include <chrono>
#include <string>

#include "app/console/printer.h"
#include "app/diagnose/run_targets.h"
#include "app/diagnose/traceroute.h"
#include "app/diagnose/url_probe.h"
#include "vantlib/base/context.h"
#include "vantlib/base/error.h"

namespace corvanta::diagnose {

// Time limits of the whole sequence. The defaults are the product's; tests shorten them.
struct DiagnoseTimings {
  ProbeTimings probe;
  std::chrono::milliseconds traceroute_limit = kTracerouteLimit;
};

// The error every failed or interrupted diagnosis returns: "diagnose failed".
const vantlib::Error& ErrDiagnoseFailed();

// The fixed connectivity test sequence against `targets`: DNS, certificate, service URLs,
// interfaces, traceroute. Prints every result through `out`.
vantlib::Error DiagnoseConsole(const vantlib::Context& ctx, const console::Printer& out, const RunTargets& targets,
                               const DiagnoseTimings& timings = {});

// Appends the transcript of DiagnoseConsole, without colour sequences, to the targets' log
// path while it also goes to `out`; a failed run then shows its causes on the terminal.
vantlib::Error RunDiagnoseConsole(const vantlib::Context& ctx, const console::Printer& out,
                                  const RunTargets& targets, const DiagnoseTimings& timings = {});

}  // namespace corvanta::diagnose
