#pragma once

#include <string>
#include <vector>

#include "vantlib/base/error.h"

// What the crash monitor needs to know about the running program, per platform.
namespace vantlib::bugsnag {

struct ExecutablePathResult {
  std::string path;  // absolute
  Error err;
};

// The absolute path of the running executable; fails when there is none to start again.
ExecutablePathResult ExecutablePath();

// The program's command line, program name first.
std::vector<std::string> ProgramArguments();

}  // namespace vantlib::bugsnag
