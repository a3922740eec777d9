/*
 * Connects the build settings and the command line to the diagnosis: the settings become targets,
 * the output file becomes their log path, and the run goes to standard output under an
 * interruptible context.
 */
#include "app/diagnose/diagnose_command.h"

#include "app/build_settings.h"
#include "app/console/printer.h"
#include "app/diagnose/diagnose.h"
#include "app/diagnose/interrupt.h"

namespace corvanta::diagnose {

RunTargets BuiltInTargets() {
  const BuildSettings& settings = Settings();
  RunTargets targets{
      .public_resolver = std::string(settings.public_resolver),
      .dns_probe_name = std::string(settings.dns_probe_name),
      .certificate_test_url = std::string(settings.certificate_test_url),
      .fingerprints_url = std::string(settings.fingerprints_url),
      .connectivity_urls = {},
      .traceroute_target = std::string(settings.traceroute_target),
      .log_path = "",
      .support_address = std::string(settings.support_address),
      .product_version = std::string(settings.product_version),
  };
  // Assigns by index without growing the destination, so connectivity_urls must already have room
  // for each URL of the settings.
  for (size_t i = 0; i < settings.connectivity_urls.size(); ++i) {
    targets.connectivity_urls[i] = std::string(settings.connectivity_urls[i]);
  }
  return targets;
}

vantlib::Error RunDiagnoseCommand(const RunTargets& targets, const std::string& output_file) {
  // Has to outlive the run below, which waits on its context; its scope ends when the function
  // returns.
  InterruptCancel interrupt(vantlib::Context::Background());
  // A copy, because the caller's targets are const and only the log path differs.
  RunTargets run = targets;
  run.log_path = output_file;
  return RunDiagnoseConsole(interrupt.context(), console::StdoutPrinter(), run);
}

}  // namespace corvanta::diagnose
