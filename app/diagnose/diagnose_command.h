#pragma once

#include <string>

#include "vantlib/base/error.h"

namespace corvanta::diagnose {

// The `diagnose` command: runs the diagnosis into `output_file` under a context that the
// first SIGINT cancels. SIGINT has its previous effect again when this returns.
vantlib::Error RunDiagnoseCommand(const std::string& output_file);

}  // namespace corvanta::diagnose
