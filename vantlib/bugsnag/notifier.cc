/*
 * Keeps the process-wide notifier settings and hooks, and turns errors into reports for the
 * service. Both live in the state returned by Reporting, guarded by its notifier_mutex. Notify
 * copies them under the lock, then builds the event, runs the hooks and delivers with the lock
 * released. StartSession yields a context that, passed back as report data, makes later reports
 * count against that session.
 */
#include "vantlib/bugsnag/notifier.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <thread>

#include "vantlib/base/thread_start.h"
#include "vantlib/bugsnag/delivery.h"
#include "vantlib/bugsnag/event_bounds.h"
#include "vantlib/bugsnag/payload.h"
#include "vantlib/bugsnag/state.h"
#include "vantlib/crash/monitor_marker.h"

namespace vantlib::bugsnag {
namespace {

// An empty update leaves the target alone, so a field once set can be replaced through
// ConfigureNotifier but not cleared.
template <typename T>
void SetIfPresent(T& target, const T& value) {
  if (!value.empty()) target = value;
}

void Apply(NotifierSettings& current, const NotifierSettings& update) {
  SetIfPresent(current.api_key, update.api_key);
  SetIfPresent(current.app_type, update.app_type);
  SetIfPresent(current.app_version, update.app_version);
  SetIfPresent(current.release_stage, update.release_stage);
  // This tests whether the optional holds a value, not whether it is true, so an explicit false
  // does switch session capture off.
  if (update.auto_capture_sessions) current.auto_capture_sessions = update.auto_capture_sessions;
  SetIfPresent(current.notify_endpoint, update.notify_endpoint);
  SetIfPresent(current.sessions_endpoint, update.sessions_endpoint);
  SetIfPresent(current.notify_release_stages, update.notify_release_stages);
  SetIfPresent(current.hostname, update.hostname);
  if (update.logger) current.logger = update.logger;
  if (update.panic_handler) current.panic_handler = update.panic_handler;
}

bool NotifiesStage(const NotifierSettings& settings) {
  const auto& stages = settings.notify_release_stages;
  return stages.empty() || std::find(stages.begin(), stages.end(), settings.release_stage) != stages.end();
}

// Applies one item of report data to the event.
struct DataApplier {
  // The reference lets the const call operators change the event. Items overwrite one another: a
  // Severity after a HandledState replaces its severity and reason but leaves its unhandled flag.
  Event& event;
  void operator()(const Severity& severity) const {
    event.severity = severity.value;
    event.severity_reason = "userSpecifiedSeverity";
  }
  void operator()(const ErrorClass& error_class) const { event.error_class = error_class.value; }
  void operator()(const HandledState& handled) const {
    event.unhandled = handled.unhandled;
    event.severity = handled.severity;
    event.severity_reason = handled.severity_reason;
  }
  void operator()(const User& user) const { event.user = user; }
  void operator()(const MetaData& meta_data) const {
    for (const auto& [tab, values] : meta_data) {
      // Tabs are merged key by key, so a later item replaces only the keys it repeats.
      for (const auto& [key, value] : values) event.meta_data[tab][key] = value;
    }
  }
  void operator()(const SessionContext& context) const { event.session = context.session; }
};

// Fills the template of a random (version 4) UUID. The 4 stays fixed, and masking with 3 limits
// the y position to 8, 9, a or b: a nibble of 13 gives index 1, hence '9'.
std::string NewSessionId() {
  std::random_device device;
  std::uniform_int_distribution<int> nibble(0, 15);
  std::string id = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
  for (char& c : id) {
    if (c == 'x') c = "0123456789abcdef"[nibble(device)];
    if (c == 'y') c = "89ab"[nibble(device) & 3];
  }
  return id;
}

}  // namespace

void ConfigureNotifier(const NotifierSettings& settings) {
  std::function<void()> panic_handler;
  {
    ReportingState& state = Reporting();
    std::lock_guard lock(state.notifier_mutex);
    Apply(state.settings, settings);
    // The flag is tested and set under one lock, so two concurrent first calls cannot both run the
    // handler. It is set even when there is no handler; one supplied later is stored but not run.
    if (!state.configured) panic_handler = state.settings.panic_handler;
    state.configured = true;
  }
  // Outside the notifier's own lock: the handler reads the settings.
  if (panic_handler) panic_handler();
}

NotifierSettings CurrentSettings() {
  std::lock_guard lock(Reporting().notifier_mutex);
  return Reporting().settings;
}

void OnBeforeNotify(BeforeNotifyHook hook) {
  std::lock_guard lock(Reporting().notifier_mutex);
  Reporting().hooks.push_back(std::move(hook));
}

Error Notify(const ErrorRecord& error, const std::vector<ReportData>& data) {
  NotifierSettings settings;
  std::vector<BeforeNotifyHook> hooks;
  {
    // Working on copies lets a hook call back into the notifier, which would otherwise lock the
    // same mutex again.
    std::lock_guard lock(Reporting().notifier_mutex);
    settings = Reporting().settings;
    hooks = Reporting().hooks;
  }
  Event event;
  event.error = error;
  for (const ReportData& item : data) std::visit(DataApplier{event}, item);
  for (const auto& hook : hooks) {
    // The first error ends the report: later hooks do not run and nothing is sent.
    if (Error err = hook(event, settings)) {
      settings.logger(fmt::format("report stopped by a before-notify hook: {}", err));
      return err;
    }
  }
  // The stage is checked after the hooks, so they run for unnotified stages too. The caller then
  // gets an empty error, just as after a successful delivery.
  if (!NotifiesStage(settings)) return Error();
  // Counting comes before the body is built, so a report includes itself: the first handled one
  // carries handled 1. The count stays raised if delivery fails.
  if (event.session) {
    // The session's counts travel with the report; the shared record keeps the total.
    (event.unhandled ? event.session->unhandled : event.session->handled) += 1;
  }
  Error err = Deliver(settings.notify_endpoint, settings.api_key, kEventPayloadVersion,
                      BoundedEventBody(std::move(event), settings));
  if (err) settings.logger(fmt::format("event not delivered: {}", err));
  return err;
}

Error Notifier::Notify(const ErrorRecord& error, const std::vector<ReportData>& data) const {
  std::vector<ReportData> all = data_;
  all.insert(all.end(), data.begin(), data.end());
  // The qualified name is needed, since a plain Notify would find this member and recurse without
  // end.
  return bugsnag::Notify(error, all);
}

SessionContext StartSession(const NotifierSettings& settings) {
  if (!crash::IsMonitorProcess() || !settings.auto_capture_sessions.value_or(true) || !NotifiesStage(settings)) {
    return {};
  }
  auto session = std::make_shared<Session>();
  session->id = NewSessionId();
  session->started_at = FormatUtcMillis(std::chrono::system_clock::now());
  // The body is built before the thread starts, and the thread captures copies, because it can
  // outlive both this call and the settings reference.
  std::string body = SessionPayload(*session, settings).dump();
  // Sent in the background; the monitor process does not wait for it.
  StartThread([url = settings.sessions_endpoint, body, key = settings.api_key, logger = settings.logger] {
    if (Error err = Deliver(url, key, kSessionPayloadVersion, body)) {
      logger(fmt::format("session not delivered: {}", err));
    }
  }).detach();
  return {session};
}

}  // namespace vantlib::bugsnag
