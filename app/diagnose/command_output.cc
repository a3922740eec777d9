#include "app/diagnose/command_output.h"

#include <fmt/format.h>

#include "vantlib/base/text_forms.h"

namespace corvanta::diagnose {

std::string ShownOutput(std::string_view output) {
  return vantlib::text::Printable(output, vantlib::text::Layout::kLines);
}

CommandOutput ExecCommandOutput(const vantlib::Context& ctx, const vantlib::command::Command& command) {
  vantlib::command::RunResult run = vantlib::command::RunCombined(ctx, command);
  if (!run.err) return {std::move(run.output), {}, {}};
  // Only a context that had expired before the start reports the time limit itself; a child
  // killed at the limit reports the kill.
  std::string_view form = run.err.Is(vantlib::ErrDeadlineExceeded()) ? "command execution timed out; output:\n{}\n"
                                                                     : "failed to execute command; output:\n{}\n";
  std::string prefix = fmt::format(fmt::runtime(form), ShownOutput(run.output));
  return {{}, vantlib::Error::Wrapf(prefix, run.err), std::move(run.output)};
}

}  // namespace corvanta::diagnose
