/*
 * Turns a handled error into a log line and, unless throttled, a report to the notifier. Warn
 * settles the category first, so that the log, the throttle key and the error class all agree. It
 * then passes its caller's address on as the start of the stack trace.
 */
#include "vantlib/bugsnag/report.h"

#include <mutex>

#include "vantlib/bugsnag/metadata.h"
#include "vantlib/bugsnag/notifier.h"
#include "vantlib/bugsnag/state.h"
#include "vantlib/bugsnag/throttle.h"
#include "vantlib/crash/stack.h"
#include "vantlib/log/logger.h"

namespace vantlib::bugsnag {
namespace {

// Sends one report unless throttled. `caller` is the return address into the code that called
// Warn, where the report's stack trace begins.
void SendReport(std::string_view severity, const Category& category, const Component& component, const Error& err,
                const ReportOptions& options, const void* caller) {
  // Must precede the lock below: SuppressRepeat takes the same non-recursive mutex. It also stamps
  // the key before sending, so a failed delivery uses up the window too.
  if (SuppressRepeat(category, component)) return;
  std::lock_guard lock(Reporting().mutex);
  log::Trace("constructing BugSnag event arguments");
  std::vector<ReportData> data = {Severity{std::string(severity)}, ErrorClass{category.name}};
  data.insert(data.end(), options.data.begin(), options.data.end());
  MetaData extra;
  if (!component.name.empty()) extra[std::string(kComponentTab)][std::string(kComponentKey)] = component.name;
  // Written after the component's name, so an entry with the same key replaces it.
  for (const auto& [key, text] : options.extra) extra["Extra"][key] = text;
  data.emplace_back(std::move(extra));
  log::Tracef("reporting {} BugSnag event", category.name);
  ErrorRecord record{err.message(), crash::CaptureStack(caller, Reporting().projects)};
  if (Error failed = Notify(record, data)) {
    log::Warnf("unable to report {} BugSnag event: {}", category.name, failed);
  }
}

}  // namespace

// The first match in the map's key order wins, and the search is case-sensitive. "socket:
// operation not permitted" gives "permission error".
Category Classify(const Category& fallback, std::string_view text) {
  for (const auto& [category, substrings] : Reporting().categories) {
    for (const auto& substring : substrings) {
      if (text.find(substring) != std::string_view::npos) return category;
    }
  }
  return fallback;
}

Category Classify(const Category& fallback, const Error& err) {
  if (!err) return fallback;
  return Classify(fallback, err.message());
}

// Inlined, the return address would belong to an outer function and the trace would start too far
// out.
[[gnu::noinline]] void Warn(const Category& category, const Component& component, const Error& err,
                            const ReportOptions& options) {
  const void* caller = __builtin_return_address(0);
  Category resolved = Classify(category, err);
  log::Logger().Warn().Str("category", resolved.name).Str("component", component.name).Msg(err.message());
  SendReport(kSeverityWarning, resolved, component, err, options, caller);
}

}  // namespace vantlib::bugsnag
