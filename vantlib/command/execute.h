#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "vantlib/base/context.h"
#include "vantlib/base/error.h"

// Running an external program to completion with a fixed, minimal environment.
namespace vantlib::command {

// The whole environment of a child started here.
inline constexpr const char* kChildPath = "PATH=/usr/bin:/usr/sbin:/bin:/sbin";

struct ExecuteResult {
  std::string output;  // combined output, white space trimmed at both ends; empty on failure
  Error err;
};

// ExecuteWithContext under a fresh time limit of `timeout` from now, independent of any
// cancellation the caller is subject to.
ExecuteResult ExecuteWithTimeout(std::chrono::nanoseconds timeout, const std::string& command,
                                 const std::vector<std::string>& args);

// Runs `command` (looked up in this process's PATH when it has no slash) with `args`, killed
// when `ctx` ends. Fails with "unable to execute <command text>: <run error>: <output>", or
// without the output part when there was none; the error wraps the run error.
ExecuteResult ExecuteWithContext(const Context& ctx, const std::string& command,
                                 const std::vector<std::string>& args);

}  // namespace vantlib::command
