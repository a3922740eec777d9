/*
 * Prepares the state that reports draw on and sets the notifier up with it. InitializeReporting
 * fills the shared reporting state and registers the hook that later copies user and metadata into
 * an event. Configure then builds the notifier's settings and passes StartCrashMonitoring along as
 * the panic handler.
 */
#include "vantlib/bugsnag/configure.h"

#include <algorithm>
#include <mutex>

#include "vantlib/base/ascii.h"
#include "vantlib/bugsnag/crash_reporting.h"
#include "vantlib/bugsnag/metadata.h"
#include "vantlib/bugsnag/notifier.h"
#include "vantlib/bugsnag/state.h"
#include "vantlib/crash/fatal_output.h"
#include "vantlib/log/logger.h"

namespace vantlib::bugsnag {
namespace {

// Attaches the user and the host metadata to every report; start-up values win over values
// the report already had.
Error AttachHostMetadata(Event& event, const NotifierSettings&) {
  event.user = Reporting().user;
  for (const auto& [tab, values] : Reporting().metadata) {
    auto& target = event.meta_data[tab];
    for (const auto& [key, value] : values) target[key] = value;
  }
  return Error();
}

}  // namespace

void InitializeReporting() {
  static std::once_flag once;
  std::call_once(once, [] {
    crash::InstallFatalOutput();
    ReportingState& state = Reporting();
    state.metadata = HostMetadata();
    state.user = User{AgentId(), HostName(), ""};
    OnBeforeNotify(AttachHostMetadata);
  });
}

void Configure(const Product& name, const std::string& version, const Category& crash_category,
               const std::string& secret) {
  // Held until ConfigureNotifier returns, so also while the first configuration runs the panic
  // handler; that handler's own reads of Reporting() take no lock.
  std::lock_guard lock(Reporting().mutex);
  // Has to come before ConfigureNotifier: the panic handler classifies faults and crashes by this
  // category.
  if (!crash_category.name.empty()) Reporting().crash = Category{ascii::ToLower(crash_category.name)};
  log::Tracef("configuring BugSnag for {} version {}", name.name, version);
  NotifierSettings settings;
  settings.api_key = secret;
  settings.app_type = name.name;
  settings.app_version = version;
  settings.release_stage = "production";
  settings.logger = DiscardText;
  settings.panic_handler = StartCrashMonitoring;
  ConfigureNotifier(settings);
}

}  // namespace vantlib::bugsnag
