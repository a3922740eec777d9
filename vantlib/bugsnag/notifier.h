#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vantlib/base/error.h"
#include "vantlib/crash/stack.h"

// The error-reporting notifier: reports (events) and start-up sessions sent as JSON to the
// error-monitoring service's Error Reporting and Session Tracking APIs.
namespace vantlib::bugsnag {

// The error of a report: its message and the stack where it arose.
struct ErrorRecord {
  std::string message;
  std::vector<crash::StackFrame> stacktrace;
};

// Report data, recognised by type in the data list given to Notify.
struct Severity {
  std::string value;  // "error", "warning" or "info"
};
struct ErrorClass {
  std::string value;
};
struct HandledState {
  bool unhandled = false;
  std::string severity;
  std::string severity_reason;
  std::string framework;
};
struct User {
  std::string id;
  std::string name;
  std::string email;
};
// Metadata tabs: tab name -> (key -> value).
using MetaData = std::map<std::string, std::map<std::string, std::string>>;

// A start-up session; reports sent with its context count against it.
struct Session {
  std::string id;
  std::string started_at;  // RFC 3339 UTC
  int handled = 0;
  int unhandled = 0;
};
// The context a session start returns; empty when no session was started.
struct SessionContext {
  std::shared_ptr<Session> session;
};

// One item of report data.
using ReportData = std::variant<Severity, ErrorClass, HandledState, User, MetaData, SessionContext>;

inline constexpr std::string_view kSeverityError = "error";
inline constexpr std::string_view kSeverityWarning = "warning";

// One outgoing report as the before-notify hooks see it.
struct Event {
  ErrorRecord error;
  std::string error_class = "error";
  std::string severity = std::string(kSeverityWarning);
  std::string severity_reason = "handledError";
  bool unhandled = false;
  MetaData meta_data;
  User user;
  std::shared_ptr<Session> session;
};

// The notifier's diagnostic logger: receives one text per message.
using TextLogger = std::function<void(std::string_view)>;

// Settings of the notifier. Configure applies the fields that are set (non-empty) over the
// current ones. The endpoints start as the build settings say, and the environment never
// changes them.
struct NotifierSettings {
  std::string api_key;
  std::string app_type;
  std::string app_version;
  std::string release_stage;
  std::optional<bool> auto_capture_sessions;
  std::string notify_endpoint;
  std::string sessions_endpoint;
  std::vector<std::string> notify_release_stages;  // empty: every stage
  std::string hostname;
  TextLogger logger;
  std::function<void()> panic_handler;
};

using BeforeNotifyHook = std::function<Error(Event&, const NotifierSettings&)>;

// Applies the set fields of `settings`. The first call in a process runs the panic handler
// of the resulting settings before it returns.
void ConfigureNotifier(const NotifierSettings& settings);
// The current settings (a copy).
NotifierSettings CurrentSettings();
void OnBeforeNotify(BeforeNotifyHook hook);

// Builds an event from `error` and the report data (applied in order), runs the
// before-notify hooks and delivers it. Delivery is synchronous: the result is the delivery's.
Error Notify(const ErrorRecord& error, const std::vector<ReportData>& data);

// A notifier bound to the global settings with report data of its own, applied before the
// data of each call.
class Notifier {
 public:
  explicit Notifier(std::vector<ReportData> data = {}) : data_(std::move(data)) {}
  Error Notify(const ErrorRecord& error, const std::vector<ReportData>& data) const;

 private:
  std::vector<ReportData> data_;
};

// Starts the start-up session. A session is created and sent (in the background) only in the
// monitor process, with session capture on, in a release stage that is notified; otherwise
// the returned context is empty.
SessionContext StartSession(const NotifierSettings& settings);

}  // namespace vantlib::bugsnag
