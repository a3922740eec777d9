#include "app/diagnose/diagnose.h"

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "app/console/printer.h"
#include "app/diagnose/causes_block.h"
#include "app/diagnose/color_strip_writer.h"
#include "app/diagnose/failed_steps.h"
#include "app/diagnose/first_failure_writer.h"
#include "app/diagnose/interface_report.h"
#include "app/diagnose/public_dns.h"
#include "app/diagnose/run_context.h"
#include "app/diagnose/tee_writer.h"
#include "vantlib/file/append_open.h"
#include "vantlib/file/file.h"
#include "vantlib/log/logger.h"

namespace corvanta::diagnose {
namespace {

using console::Color;

// Before the umask; a log written under sudo stays readable for the user who asked for it.
constexpr unsigned kLogFileMode = 0666;

vantlib::Error FailureTail(const RunTargets& targets) {
  console::Print(Color::kRed, " [ ERROR: Failed to complete network connectivity tests. ]");
  console::Printf(Color::kWhite, "\n** For help, please send the log to the Corvanta Team at {} **\n",
                  targets.support_address);
  return ErrDiagnoseFailed();
}

void PrintHeading() {
  const char* dashes = "-----------------------------------------------";
  console::Print(Color::kCyan, dashes);
  console::Print(Color::kCyan, "|         Testing Corvanta connectivity       |");
  console::Print(Color::kCyan, dashes);
}

bool RunDNSCheck(const vantlib::Context& ctx, const RunTargets& targets) {
  console::Print(Color::kCyan, "\n--- Testing DNS Resolution ---");
  if (!CheckPublicDNS(ctx, targets.public_resolver, targets.dns_probe_name)) {
    console::Print(Color::kRed, " [ ERROR: DNS resolution failed. ]");
    return false;
  }
  console::Print(Color::kGreen, " [ DNS resolution successful. ]");
  return true;
}

bool RunCertificateTest(const vantlib::Context& ctx, const RunTargets& targets, const DiagnoseTimings& timings) {
  console::Print(Color::kCyan, "\n--- Testing Certificate Validation ---");
  if (PinnedURLConnectConsole(ctx, targets.certificate_test_url, targets.fingerprints_url, timings.probe)) {
    console::Print(Color::kRed, " [ ERROR: Certificate validation failed. ]");
    return false;
  }
  console::Print(Color::kGreen, " [ Certificate Validation successful. ]");
  return true;
}

// Probes every service URL; the failure count, or no value once the run was interrupted.
std::optional<int> RunServiceChecks(const vantlib::Context& ctx, const RunTargets& targets,
                                    const DiagnoseTimings& timings) {
  console::Print(Color::kCyan, "\n--- Verifying Corvanta services can be reached ---\n");
  int failures = 0;
  for (const std::string& url : targets.connectivity_urls) {
    if (vantlib::Error err = ctx.Err()) {
      console::Printf(Color::kRed, " [ ERROR: Connectivity checks canceled: {} ]", err);
      return std::nullopt;
    }
    if (URLConnectConsole(ctx, url, timings.probe)) ++failures;
  }
  if (failures == 0) {
    console::Print(Color::kGreen, " [ Successfully connected to Corvanta services. ]");
  } else {
    console::Printf(Color::kRed, " [ ERROR: Failed to access {} URLs. ]", failures);
  }
  return failures;
}

// The log file and the writers that copy the transcript into it. Kept until the next run
// replaces them, because the console printer keeps pointing at the tee.
struct LogCapture {
  std::shared_ptr<vantlib::file::File> file;
  FirstFailureWriter watch;
  ColorStripWriter strip;
  TeeWriter tee;

  explicit LogCapture(std::shared_ptr<vantlib::file::File> log)
      : file(std::move(log)),
        watch(*file),
        strip(ColorSequencePattern(), watch),
        tee({&vantlib::StdoutWriter(), &strip}) {}
};

// A log that lost part of the transcript (a full disk, the file-size limit) is said once, at
// the end of the run, whose result stays that of the tests. A failed close counts as well: a
// network file system may tell only then that the data did not reach the file.
void TellLostLog(const std::string& filename, const vantlib::Error& write_err, const vantlib::Error& close_err) {
  vantlib::Error cause = write_err ? write_err : close_err.cause();
  if (cause) vantlib::log::Warnf("could not write the log file {}: {}", filename, cause.message());
}

}  // namespace

const vantlib::Error& ErrDiagnoseFailed() {
  static const vantlib::Error error = vantlib::Error::Sentinel("diagnose failed");
  return error;
}

vantlib::Error DiagnoseConsole(const vantlib::Context& ctx, const RunTargets& targets,
                               const DiagnoseTimings& timings) {
  RunFailures().Clear();
  PrintHeading();
  if (!RunDNSCheck(ctx, targets)) return FailureTail(targets);
  if (!RunCertificateTest(ctx, targets, timings)) return FailureTail(targets);
  std::optional<int> failures = RunServiceChecks(ctx, targets, timings);
  if (!failures) return FailureTail(targets);
  if (vantlib::Error err = NetworkConfigurationConsole(ctx)) {
    console::Printf(Color::kRed, " [ Error getting network configuration: {} ]", err);
    return FailureTail(targets);
  }
  if (vantlib::Error err = TraceRouteConsole(ctx, targets.traceroute_target, timings.traceroute_limit)) {
    console::Printf(Color::kRed, " [ Error running traceroute: {} ]", err);
    return FailureTail(targets);
  }
  if (*failures > 0) return FailureTail(targets);
  console::Print(Color::kGreen, " [ Network connectivity tests complete. ]");
  return {};
}

vantlib::Error RunDiagnoseConsole(const vantlib::Context& ctx, const RunTargets& targets,
                                  const DiagnoseTimings& timings) {
  static std::unique_ptr<LogCapture> capture;
  LogRunContext();
  const std::string& filename = targets.log_path;
  // Often run as root in a directory that others can write to: the log must not become a
  // way to write into another file.
  vantlib::file::OpenResult opened = vantlib::file::OpenForAppend(filename, kLogFileMode);
  if (opened.err) return vantlib::Error::Wrapf("failed to open log file: ", opened.err);
  auto next = std::make_unique<LogCapture>(opened.file);
  console::SetOutput(next->tee);
  capture = std::move(next);
  vantlib::Error result = DiagnoseConsole(ctx, targets, timings);
  // A failed close changes nothing about the result.
  vantlib::Error close_err = vantlib::file::Close(*capture->file);
  if (result) ShowCausesOnTerminal(RunFailures());
  TellLostLog(filename, capture->watch.first_failure(), close_err);
  return result;
}

}  // namespace corvanta::diagnose
