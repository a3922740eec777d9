#pragma once

#include <chrono>
#include <string>

#include "vantlib/base/context.h"
#include "vantlib/base/error.h"
#include "vantlib/command/process.h"

namespace corvanta::diagnose {

// The product's limit for the traceroute; tests shorten it.
inline constexpr std::chrono::milliseconds kTracerouteLimit = std::chrono::seconds(500);

struct CommandOutput {
  std::string output;
  vantlib::Error err;
  std::string failed_output;  // with `err`: what the command printed, for the cause's log line
};

// Runs `command` under `ctx` with standard output and standard error captured together.
// A failure carries the captured output in its message. Output longer than
// command::kMaxCapturedOutput is its end, under a line that says how much was left out: a
// traceroute that prints without end costs no more memory, transcript or report than that.
CommandOutput ExecCommandOutput(const vantlib::Context& ctx, const vantlib::command::Command& command);

// Lists the host's network interfaces with flags, MTU, addresses and hardware addresses.
vantlib::Error NetworkConfigurationConsole(const vantlib::Context& ctx);

// Runs the system's traceroute to `domain_name` and copies its output into the transcript.
// A failure is also reported as a warning.
vantlib::Error TraceRouteConsole(const vantlib::Context& ctx, const std::string& domain_name,
                                 std::chrono::milliseconds limit = kTracerouteLimit);

}  // namespace corvanta::diagnose
