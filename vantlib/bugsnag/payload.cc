/*
 * Builds the JSON request bodies for error events and sessions, and the timestamps in them. Both
 * payloads share the app, device and notifier blocks, so a change in one of those helpers alters
 * both. EventPayload wraps one event with one exception, while SessionPayload counts a single
 * session. The functions keep no state; the caller passes in a settings object that is only read
 * here.
 */
#include "vantlib/bugsnag/payload.h"

#include <fmt/format.h>

#include <ctime>

#include "vantlib/base/platform.h"

namespace vantlib::bugsnag {
namespace {

using nlohmann::json;

json AppInfo(const NotifierSettings& settings) {
  // nlohmann::json turns a braced list into an object when every element is a pair starting with a
  // string; otherwise it becomes an array.
  return {
      {"type", settings.app_type}, {"version", settings.app_version}, {"releaseStage", settings.release_stage}};
}

json DeviceInfo(const NotifierSettings& settings) {
  return {{"hostname", settings.hostname}, {"osName", kOsToken}, {"runtimeVersions", {{"cxx", __VERSION__}}}};
}

json Stacktrace(const std::vector<crash::StackFrame>& frames) {
  // Starting from an explicit array makes an empty trace serialise as [] rather than null.
  json out = json::array();
  for (const auto& frame : frames) {
    out.push_back({{"file", frame.file},
                   {"lineNumber", frame.line_number},
                   {"method", frame.method},
                   {"inProject", frame.in_project}});
  }
  return out;
}

json MetaDataJson(const MetaData& meta_data) {
  // An explicit object for the same reason: without metadata the result is {} and not null.
  json out = json::object();
  for (const auto& [tab, values] : meta_data) out[tab] = values;
  return out;
}

json NotifierInfo() {
  return {
      {"name", "Corvanta vantlib notifier"}, {"version", "1.0.0"}, {"url", "https://www.corvanta.com/vantlib"}};
}

}  // namespace

json EventPayload(const Event& event, const NotifierSettings& settings) {
  json exception = {{"errorClass", event.error_class},
                    {"message", event.error.message},
                    {"stacktrace", Stacktrace(event.error.stacktrace)}};
  // json::array is spelled out because plain braces around a single json value can be read as a
  // copy of that value instead of a one-element list.
  json body = {{"payloadVersion", kEventPayloadVersion},
               {"exceptions", json::array({exception})},
               {"severity", event.severity},
               {"severityReason", {{"type", event.severity_reason}}},
               {"unhandled", event.unhandled},
               {"app", AppInfo(settings)},
               {"device", DeviceInfo(settings)},
               {"user", {{"id", event.user.id}, {"name", event.user.name}, {"email", event.user.email}}},
               {"metaData", MetaDataJson(event.meta_data)}};
  // Without a session the key is left out altogether, not sent as null.
  if (event.session) {
    body["session"] = {{"id", event.session->id},
                       {"startedAt", event.session->started_at},
                       {"events", {{"handled", event.session->handled}, {"unhandled", event.session->unhandled}}}};
  }
  return {{"apiKey", settings.api_key}, {"notifier", NotifierInfo()}, {"events", json::array({body})}};
}

// The first 16 characters reach up to the minute: "2026-01-02T03:04:05.678Z" becomes
// "2026-01-02T03:04:00Z".
json SessionPayload(const Session& session, const NotifierSettings& settings) {
  // Counts are grouped by the minute the sessions started in.
  std::string minute = session.started_at.substr(0, 16) + ":00Z";
  return {{"notifier", NotifierInfo()},
          {"app", AppInfo(settings)},
          {"device", DeviceInfo(settings)},
          {"sessionCounts", json::array({{{"startedAt", minute}, {"sessionsStarted", 1}}})}};
}

std::string FormatUtcMillis(std::chrono::system_clock::time_point when) {
  // Splits the time into whole seconds and a remainder: 1767323045678 gives 1767323045 and 678,
  // printed as 2026-01-02T03:04:05.678Z.
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  // Fills the local tm, so concurrent callers do not share gmtime's static buffer.
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // The zero padding matters: 7 ms must read .007, not .7.
  return fmt::format("{}.{:03d}Z", text, static_cast<int>(millis % 1000));
}

}  // namespace vantlib::bugsnag
