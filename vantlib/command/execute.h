#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "vantlib/base/context.h"
#include "vantlib/base/error.h"
#include "vantlib/base/expected.h"

// Running an external program to completion with a fixed, minimal environment.
namespace vantlib::command {

// The whole environment of a child started here.
inline constexpr const char* kChildPath = "PATH=/usr/bin:/usr/sbin:/bin:/sbin";

// ExecuteWithContext under a fresh time limit of `timeout` from now, independent of any
// cancellation the caller is subject to.
Expected<std::string> ExecuteWithTimeout(std::chrono::nanoseconds timeout, const std::string& command,
                                         const std::vector<std::string>& args);

// Runs `command` (looked up in this process's PATH when it has no slash) with `args`, killed
// when `ctx` ends, for its combined output, white space trimmed at both ends. Fails with
// "unable to execute <command text>: <run error>: <output>", or without the output part when
// there was none; the error wraps the run error.
Expected<std::string> ExecuteWithContext(const Context& ctx, const std::string& command,
                                         const std::vector<std::string>& args);

}  // namespace vantlib::command
