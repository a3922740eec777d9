#include "app/diagnose/traceroute.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/console/printer.h"
#include "app/console/wait_status.h"
#include "app/diagnose/cause_log.h"
#include "app/diagnose/command_output.h"
#include "app/diagnose/url_probe.h"
#include "vantlib/base/bounded_text.h"
#include "vantlib/bugsnag/report.h"
#include "vantlib/http/proxy_setting.h"

namespace corvanta::diagnose {
using console::Color;

namespace {

// How much of a failed traceroute's output its log line quotes: the end, where the reason is.
constexpr size_t kLoggedOutputTail = 1024;

// Runs the traceroute while the status line shows the time and the line it has reached. The
// line is erased before anything else is printed or reported.
CommandOutput TraceWithStatus(const vantlib::Context& ctx, const console::Printer& out,
                              const vantlib::command::Command& command, std::chrono::milliseconds limit) {
  console::WaitStatus status(
      ctx,
      [&](std::chrono::seconds elapsed, std::string_view output) {
        std::string text = fmt::format("Tracing route, {}s of {}", elapsed.count(), FormatDuration(limit));
        std::string_view line = console::LastLine(output);
        return line.empty() ? text : text + ": " + std::string(line);
      },
      out.status());
  return ExecCommandOutput(status.context(), command);
}

}  // namespace

vantlib::Error TraceRouteConsole(const vantlib::Context& ctx, const console::Printer& out,
                                 const std::string& domain_name, std::chrono::milliseconds limit) {
  auto trace_ctx = vantlib::Context::WithTimeout(ctx, limit);
  // The tool's environment, but not the proxy settings: traceroute uses none, and they may
  // carry a password that nothing of the tool's may pass on.
  vantlib::command::Command command{
      "traceroute", {domain_name}, vantlib::http::WithoutProxySettings(vantlib::command::CurrentEnvironment())};
  out.Print(Color::kCyan, "\n--- Tracing route (Please wait, this can take a few minutes) ---\n");
  CommandOutput result = TraceWithStatus(trace_ctx, out, command, limit);
  if (result.err) {
    vantlib::text::TailKeeper tail(kLoggedOutputTail);
    tail.Append(result.failed_output);
    const std::string output_tail = ShownOutput(tail.Take());
    const std::string cause = result.err.cause() ? result.err.cause().message() : result.err.message();
    CauseEvent("traceroute")
        .Str("target", domain_name)
        .Str("cause", cause)
        .Str("output_tail", output_tail)
        .Msg("traceroute failed");
    // The reason a traceroute gives is its last line; a hop's line starts with blanks.
    std::string_view last = console::LastLine(output_tail);
    last.remove_prefix(std::min(last.find_first_not_of(' '), last.size()));
    RunFailures().Add("traceroute", {vantlib::http::Phase::kNone, cause, std::string(last)});
    vantlib::bugsnag::Warn(vantlib::bugsnag::Category{"traceroute failed"}, vantlib::bugsnag::Component{"support"},
                           result.err);
    return result.err;
  }
  out.Printf(Color::kWhite, "\n{}", ShownOutput(result.output));
  return {};
}

}  // namespace corvanta::diagnose
