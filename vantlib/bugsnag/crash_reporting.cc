/*
 * Starts crash monitoring and turns the text of a crash into a log entry and a report.
 * StartCrashMonitoring prepares notifier, state and session, then gives crash::StartMonitoring a
 * callback that hands them to ReportCrash together with the text. ReportCrash trims, parses,
 * classifies, logs and sends, in that order.
 */
#include "vantlib/bugsnag/crash_reporting.h"

#include <fmt/format.h>

#include <exception>

#include "vantlib/bugsnag/report.h"
#include "vantlib/bugsnag/state.h"
#include "vantlib/crash/crash_text.h"
#include "vantlib/crash/process_wrapper.h"
#include "vantlib/crash/stack.h"
#include "vantlib/log/logger.h"

namespace vantlib::bugsnag {
namespace {

std::string Trim(const std::string& text) {
  // For "\n  panic: x\n" start is 3 and end is 10, which keeps 8 characters. Blank text has no
  // start and gives an empty string; past that test, end is certain to be found.
  size_t start = text.find_first_not_of(" \t\r\n\v\f");
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(start, end - start + 1);
}

std::string StackText(const std::vector<crash::StackFrame>& frames) {
  std::string text;
  for (const auto& frame : frames) text += fmt::format("\n{}\n\t{}", frame.method, frame.file);
  return text;
}

// The recovery guard: a fault while monitoring is set up or a crash is reported is logged,
// never passed on.
void LogFault(std::string_view fault) {
  log::Logger()
      .Error()
      .Str("category", Classify(Reporting().crash, fault).name)
      .Msg(fmt::format("{}: {}", fault, StackText(crash::CaptureStack(nullptr, Reporting().projects))));
}

// Runs fn and turns whatever it throws into a log entry; the second handler is for thrown values
// that do not derive from std::exception.
template <typename Fn>
void Guarded(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& fault) {
    LogFault(fault.what());
  } catch (...) {
    LogFault("unknown fault");
  }
}

}  // namespace

void ReportCrash(const Notifier& notifier, const HandledState& state, const SessionContext& context,
                 const std::string& crash_text) {
  std::string text = Trim(crash_text);
  if (text.empty()) return;
  log::Trace("parsing panic in BugSnag process wrapper");
  Expected<crash::CrashRecord> parsed = crash::ParseCrashText(text, Reporting().projects);
  // Text the parser rejects is reported all the same, whole as the message and without stack
  // frames.
  ErrorRecord record =
      parsed.err ? ErrorRecord{text, {}} : ErrorRecord{parsed.value.message, parsed.value.stacktrace};
  Category category = Classify(Reporting().crash, record.message);
  log::Logger().Error().Str("category", category.name).Msg(record.message);
  log::Tracef("reporting {} BugSnag event", category.name);
  // The crash was logged above before delivery is tried, so a failed delivery adds a warning and
  // the message itself is still in the log.
  if (Error err = notifier.Notify(record, {state, context, ErrorClass{category.name}})) {
    log::Warnf("unable to report {} BugSnag event: {}", category.name, err);
  }
}

void StartCrashMonitoring() {
  Guarded([] {
    log::Trace("constructing BugSnag notifier");
    // Notifier, state and session are made ready before monitoring starts, because in the monitor
    // process StartMonitoring does not come back to do it afterwards.
    Notifier notifier;
    log::Trace("constructing BugSnag session");
    NotifierSettings session_settings = CurrentSettings();
    log::Trace("constructing BugSnag event arguments");
    HandledState state{true, std::string(kSeverityError), "unhandledPanic", ""};
    log::Trace("registering BugSnag session");
    SessionContext context = StartSession(session_settings);
    log::Trace("monitoring panics in BugSnag process wrapper");
    // The callback holds notifier, state and context by reference, so it must not be called after
    // this function's frame is gone.
    Error err = crash::StartMonitoring([&](const std::string& crash_text) {
      // Guarded a second time, so that a fault while reporting is logged here and does not unwind
      // through StartMonitoring.
      Guarded([&] { ReportCrash(notifier, state, context, crash_text); });
    });
    if (err) {
      log::Logger()
          .Error()
          .Str("category", Classify(Reporting().crash, err).name)
          .Msg(fmt::format("unable to monitor panics in BugSnag process wrapper: {}", err));
    }
  });
}

}  // namespace vantlib::bugsnag
