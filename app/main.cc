#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/build_settings.h"
#include "app/cli/log_setup.h"
#include "app/cli/root.h"
#include "app/diagnose/diagnose_command.h"
#include "app/start_targets.h"
#include "vantlib/base/standard_descriptors.h"
#include "vantlib/bugsnag/configure.h"
#include "vantlib/command/process.h"
#include "vantlib/useragent/user_agent.h"

int main(int argc, char** argv) {
  // Before anything opens a descriptor, in the tool and in its crash monitor alike.
  vantlib::OpenClosedStandardDescriptors();
  // A reader of standard output that goes away (`| head`) must not end a diagnosis before its
  // log is written: writes fail instead, and the writers deal with that.
  std::signal(SIGPIPE, SIG_IGN);
  // A log past the file-size limit (`ulimit -f`) must not end the run either: its writes fail
  // with EFBIG instead, and the run says so at its end.
  std::signal(SIGXFSZ, SIG_IGN);
  const corvanta::BuildSettings& settings = corvanta::Settings();
  // Where this build aims (the test-world build: where a test says); the library learns what
  // it needs of the product before anything else runs.
  const corvanta::StartTargets targets = corvanta::ChooseStartTargets();
  if (!targets.problem.empty()) {
    std::fprintf(stderr, "%s\n", targets.problem.c_str());
    return 2;
  }
  vantlib::SetProductSettings(targets.library);
  // The threshold and the secrets before anything logs, in the crash monitor as well.
  const corvanta::cli::LogLevelChoice log_level =
      corvanta::cli::ChooseLogLevel(std::getenv(std::string(corvanta::cli::kLogLevelVariable).c_str()));
  corvanta::cli::SetUpLogging(log_level, std::string(settings.bugsnag_api_key),
                              vantlib::command::CurrentEnvironment());
  // Start-up: every request from here on carries the product's User-Agent.
  vantlib::useragent::InitializeAgent();
  // Error reporting first of all: in the crash monitor process Configure does not return.
  vantlib::bugsnag::InitializeReporting();
  vantlib::bugsnag::Configure(vantlib::bugsnag::Product{"CorvantaSupport"}, std::string(settings.product_version),
                              vantlib::bugsnag::Category{"support crash"}, std::string(settings.bugsnag_api_key));
  // Only the application process gets here: the warning is written once.
  corvanta::cli::WarnAboutLogLevel(log_level);
  corvanta::cli::PrintBanner();
  corvanta::cli::Actions actions{
      .diagnose =
          [&targets](const std::string& output_file) {
            return corvanta::diagnose::RunDiagnoseCommand(targets.run, output_file);
          },
  };
  return corvanta::cli::Run(std::vector<std::string>(argv, argv + argc), actions,
                            {vantlib::StdoutWriter(), vantlib::StderrWriter()});
}
