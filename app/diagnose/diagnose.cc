#include "app/diagnose/diagnose.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>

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

vantlib::Error FailureTail(const console::Printer& out, const RunTargets& targets) {
  out.Print(Color::kRed, " [ ERROR: Failed to complete network connectivity tests. ]");
  out.Printf(Color::kWhite, "\n** For help, please send the log to the Corvanta Team at {} **\n",
             targets.support_address);
  return ErrDiagnoseFailed();
}

void PrintHeading(const console::Printer& out) {
  const char* dashes = "-----------------------------------------------";
  out.Print(Color::kCyan, dashes);
  out.Print(Color::kCyan, "|         Testing Corvanta connectivity       |");
  out.Print(Color::kCyan, dashes);
}

bool RunDNSCheck(const vantlib::Context& ctx, const console::Printer& out, const RunTargets& targets) {
  out.Print(Color::kCyan, "\n--- Testing DNS Resolution ---");
  if (!CheckPublicDNS(ctx, out, targets.public_resolver, targets.dns_probe_name)) {
    out.Print(Color::kRed, " [ ERROR: DNS resolution failed. ]");
    return false;
  }
  out.Print(Color::kGreen, " [ DNS resolution successful. ]");
  return true;
}

bool RunCertificateTest(const vantlib::Context& ctx, const console::Printer& out, const RunTargets& targets,
                        const DiagnoseTimings& timings) {
  out.Print(Color::kCyan, "\n--- Testing Certificate Validation ---");
  if (PinnedURLConnectConsole(ctx, out, targets.certificate_test_url, targets.fingerprints_url, timings.probe)) {
    out.Print(Color::kRed, " [ ERROR: Certificate validation failed. ]");
    return false;
  }
  out.Print(Color::kGreen, " [ Certificate Validation successful. ]");
  return true;
}

// Probes every service URL; the failure count, or no value once the run was interrupted.
std::optional<int> RunServiceChecks(const vantlib::Context& ctx, const console::Printer& out,
                                    const RunTargets& targets, const DiagnoseTimings& timings) {
  out.Print(Color::kCyan, "\n--- Verifying Corvanta services can be reached ---\n");
  int failures = 0;
  for (const std::string& url : targets.connectivity_urls) {
    if (vantlib::Error err = ctx.Err()) {
      out.Printf(Color::kRed, " [ ERROR: Connectivity checks canceled: {} ]", err);
      return std::nullopt;
    }
    if (URLConnectConsole(ctx, out, url, timings.probe)) ++failures;
  }
  if (failures == 0) {
    out.Print(Color::kGreen, " [ Successfully connected to Corvanta services. ]");
  } else {
    out.Printf(Color::kRed, " [ ERROR: Failed to access {} URLs. ]", failures);
  }
  return failures;
}

// The log file and the writers that copy the transcript, as it goes to `shown`, into it.
struct LogCapture {
  std::shared_ptr<vantlib::file::File> file;
  FirstFailureWriter watch;
  ColorStripWriter strip;
  TeeWriter tee;

  LogCapture(std::shared_ptr<vantlib::file::File> log, vantlib::Writer& shown)
      : file(std::move(log)), watch(*file), strip(ColorSequencePattern(), watch), tee({&shown, &strip}) {}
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

vantlib::Error DiagnoseConsole(const vantlib::Context& ctx, const console::Printer& out, const RunTargets& targets,
                               const DiagnoseTimings& timings) {
  RunFailures().Clear();
  PrintHeading(out);
  if (!RunDNSCheck(ctx, out, targets)) return FailureTail(out, targets);
  if (!RunCertificateTest(ctx, out, targets, timings)) return FailureTail(out, targets);
  std::optional<int> failures = RunServiceChecks(ctx, out, targets, timings);
  if (!failures) return FailureTail(out, targets);
  if (vantlib::Error err = NetworkConfigurationConsole(ctx, out)) {
    out.Printf(Color::kRed, " [ Error getting network configuration: {} ]", err);
    return FailureTail(out, targets);
  }
  if (vantlib::Error err = TraceRouteConsole(ctx, out, targets.traceroute_target, timings.traceroute_limit)) {
    out.Printf(Color::kRed, " [ Error running traceroute: {} ]", err);
    return FailureTail(out, targets);
  }
  if (*failures > 0) return FailureTail(out, targets);
  out.Print(Color::kGreen, " [ Network connectivity tests complete. ]");
  return {};
}

vantlib::Error RunDiagnoseConsole(const vantlib::Context& ctx, const console::Printer& out,
                                  const RunTargets& targets, const DiagnoseTimings& timings) {
  LogRunContext(targets.product_version);
  const std::string& filename = targets.log_path;
  // Often run as root in a directory that others can write to: the log must not become a
  // way to write into another file.
  vantlib::file::OpenResult opened = vantlib::file::OpenForAppend(filename, kLogFileMode);
  if (opened.err) return vantlib::Error::Wrapf("failed to open log file: ", opened.err);
  LogCapture capture(opened.file, out.output());
  vantlib::Error result = DiagnoseConsole(ctx, out.To(capture.tee), targets, timings);
  // A failed close changes nothing about the result.
  vantlib::Error close_err = vantlib::file::Close(*capture.file);
  if (result) ShowCausesOnTerminal(out, RunFailures());
  TellLostLog(filename, capture.watch.first_failure(), close_err);
  return result;
}

}  // namespace corvanta::diagnose
