#include "vantlib/command/execute.h"

#include "vantlib/command/process.h"
#include "vantlib/log/logger.h"

namespace vantlib::command {
namespace {

std::string TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(kSpace);
  return std::string(text.substr(begin, end - begin + 1));
}

// The program path (or the name as given when it was not found) and the arguments,
// joined by blanks without quoting.
std::string CommandText(const std::string& program, const std::vector<std::string>& args) {
  std::string text = program;
  for (const auto& arg : args) text += " " + arg;
  return text;
}

}  // namespace

Expected<std::string> ExecuteWithTimeout(std::chrono::nanoseconds timeout, const std::string& command,
                                         const std::vector<std::string>& args) {
  auto ctx =
      Context::WithTimeout(Context::Background(), std::chrono::duration_cast<Context::Clock::duration>(timeout));
  return ExecuteWithContext(ctx, command, args);
}

Expected<std::string> ExecuteWithContext(const Context& ctx, const std::string& command,
                                         const std::vector<std::string>& args) {
  Expected<std::string> resolved = LookPath(command);
  const std::string text = CommandText(resolved.err ? command : resolved.value, args);
  log::Debugf("executing {}", text);

  RunResult run;
  if (resolved.err) {
    run.err = resolved.err;
  } else {
    // The child sees the name as given in its argv[0], as a shell would pass it.
    run = RunCombined(ctx, Command{command, args, std::vector<std::string>{kChildPath}});
  }
  if (!run.err) return TrimSpace(run.output);
  std::string prefix = "unable to execute " + text + ": ";
  if (run.output.empty()) return Error::Wrapf(prefix, run.err);
  return Error::Wrap(prefix + run.err.message() + ": " + TrimSpace(run.output), run.err);
}

}  // namespace vantlib::command
