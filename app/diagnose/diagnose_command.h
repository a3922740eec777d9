#pragma once

#include <string>

#include "app/diagnose/run_targets.h"
#include "vantlib/base/error.h"

namespace corvanta::diagnose {

// The targets of the build settings, without a log path.
RunTargets BuiltInTargets();

// The `diagnose` command: runs the diagnosis against `targets` into `output_file` under a
// context that the first SIGINT cancels. SIGINT has its previous effect again when this
// returns.
vantlib::Error RunDiagnoseCommand(const RunTargets& targets, const std::string& output_file);

}  // namespace corvanta::diagnose
