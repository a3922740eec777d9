#include "app/diagnose/network_report.h"

#include <fmt/format.h>

#include "app/console/printer.h"
#include "app/console/wait_status.h"
#include "app/diagnose/cause_log.h"
#include "app/diagnose/interfaces.h"
#include "app/diagnose/url_probe.h"
#include "vantlib/base/bounded_text.h"
#include "vantlib/base/text_forms.h"
#include "vantlib/bugsnag/report.h"
#include "vantlib/http/proxy_setting.h"

namespace corvanta::diagnose {
using console::Color;

namespace {

// How much of a failed traceroute's output its log line quotes: the end, where the reason is.
constexpr size_t kLoggedOutputTail = 1024;

// A command's output as the transcript shows it. The lines of traceroute carry names from
// reverse DNS, which whoever runs a hop's name server chooses: line feeds and tabs stay, for
// the lines and columns, and every other control is escaped.
std::string ShownOutput(std::string_view output) {
  return vantlib::text::Printable(output, vantlib::text::Layout::kLines);
}

}  // namespace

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

namespace {

// Runs the traceroute while the status line shows the time and the line it has reached. The
// line is erased before anything else is printed or reported.
CommandOutput TraceWithStatus(const vantlib::Context& ctx, const vantlib::command::Command& command,
                              std::chrono::milliseconds limit) {
  console::WaitStatus status(ctx, [&](std::chrono::seconds elapsed, std::string_view output) {
    std::string text = fmt::format("Tracing route, {}s of {}", elapsed.count(), FormatDuration(limit));
    std::string_view line = console::LastLine(output);
    return line.empty() ? text : text + ": " + std::string(line);
  });
  return ExecCommandOutput(status.context(), command);
}

}  // namespace

vantlib::Error NetworkConfigurationConsole(const vantlib::Context& /*ctx*/) {
  // The listing is one snapshot from the kernel and waits on nothing that a context or a time
  // limit could cut short.
  console::Print(Color::kCyan, "\n--- Validating host network interfaces ---\n");
  vantlib::Expected<std::vector<Interface>> list = ListInterfaces();
  if (list.err) {
    CauseEvent("interfaces").Str("cause", list.err.message()).Msg("interface listing failed");
    return vantlib::Error::Wrapf("getting interfaces: ", list.err);
  }
  for (const Interface& ifc : list.value) {
    console::Printf(Color::kWhite, "{}  mtu:{}  flags:{}", ifc.name, ifc.mtu, vantlib::text::WordList(ifc.flags));
    for (const std::string& address : ifc.addresses) console::Printf(Color::kWhite, "    {}", address);
    if (!ifc.hardware_addr.empty()) console::Printf(Color::kWhite, "    ether {}", ifc.hardware_addr);
  }
  return {};
}

vantlib::Error TraceRouteConsole(const vantlib::Context& ctx, const std::string& domain_name,
                                 std::chrono::milliseconds limit) {
  auto trace_ctx = vantlib::Context::WithTimeout(ctx, limit);
  // The tool's environment, but not the proxy settings: traceroute uses none, and they may
  // carry a password that nothing of the tool's may pass on.
  vantlib::command::Command command{
      "traceroute", {domain_name}, vantlib::http::WithoutProxySettings(vantlib::command::CurrentEnvironment())};
  console::Print(Color::kCyan, "\n--- Tracing route (Please wait, this can take a few minutes) ---\n");
  CommandOutput result = TraceWithStatus(trace_ctx, command, limit);
  if (result.err) {
    vantlib::text::TailKeeper tail(kLoggedOutputTail);
    tail.Append(result.failed_output);
    CauseEvent("traceroute")
        .Str("target", domain_name)
        .Str("cause", result.err.cause() ? result.err.cause().message() : result.err.message())
        .Str("output_tail", ShownOutput(tail.Take()))
        .Msg("traceroute failed");
    vantlib::bugsnag::Warn(vantlib::bugsnag::Category{"traceroute failed"}, vantlib::bugsnag::Component{"support"},
                           result.err);
    return result.err;
  }
  console::Printf(Color::kWhite, "\n{}", ShownOutput(result.output));
  return {};
}

}  // namespace corvanta::diagnose
