#include <string>
#include <vector>

#include "app/cli/root.h"
#include "app/diagnose/diagnose_command.h"
#include "vantlib/base/build_settings.h"
#include "vantlib/bugsnag/configure.h"

int main(int argc, char** argv) {
  // Error reporting first of all: in the crash monitor process Configure does not return.
  vantlib::bugsnag::InitializeReporting();
  const corvanta::BuildSettings& settings = corvanta::Settings();
  vantlib::bugsnag::Configure("CorvantaSupport", std::string(settings.product_version), "support crash",
                              std::string(settings.bugsnag_api_key));
  corvanta::cli::PrintBanner();
  corvanta::cli::Actions actions{
      .diagnose = corvanta::diagnose::RunDiagnoseCommand,
  };
  return corvanta::cli::Run(std::vector<std::string>(argv, argv + argc), actions,
                            {vantlib::StdoutWriter(), vantlib::StderrWriter()});
}
