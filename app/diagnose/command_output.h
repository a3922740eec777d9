#pragma once

#include <string>
#include <string_view>

#include "vantlib/base/context.h"
#include "vantlib/base/error.h"
#include "vantlib/command/process.h"

namespace corvanta::diagnose {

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

// A command's output as the transcript shows it. The lines of traceroute carry names from
// reverse DNS, which whoever runs a hop's name server chooses: line feeds and tabs stay, for
// the lines and columns, and every other control is escaped.
std::string ShownOutput(std::string_view output);

}  // namespace corvanta::diagnose
