/*
 * Turns the results of diagnosis steps into fields of debug events, and a failure into the short
 * cause kept for the run. An event starts with its step; the two Add functions then append to the
 * event they are given and return it, so calls can be chained. Optional fields are left out when
 * their value is empty or not positive.
 */
#include "app/diagnose/cause_log.h"

#include <fmt/format.h>

#include "vantlib/base/text_forms.h"

namespace corvanta::diagnose {

vantlib::log::Event CauseEvent(std::string_view step) {
  vantlib::log::Event event = vantlib::log::Logger().Debug();
  event.Str("step", step);
  return event;
}

vantlib::log::Event& AddFailure(vantlib::log::Event& event, const vantlib::http::Failure& failure) {
  event.Str("phase", vantlib::http::PhaseName(failure.phase)).Str("cause", failure.cause);
  if (!failure.reason.empty()) event.Str("reason", failure.reason);
  if (!failure.names.empty()) event.Str("names", failure.names);
  if (!failure.issuer.empty()) event.Str("issuer", failure.issuer);
  event.Str("elapsed", vantlib::text::DurationText(failure.elapsed));
  if (failure.limit.count() > 0) event.Str("limit", vantlib::text::DurationText(failure.limit));
  return event;
}

namespace {

// Milliseconds to the microsecond: phases on a local network take well under one.
std::string PhaseTime(std::chrono::microseconds time) { return fmt::format("{:.3f}ms", time.count() / 1000.0); }

}  // namespace

vantlib::log::Event& AddRoad(vantlib::log::Event& event, const vantlib::http::Road& road) {
  // Saves formatting the five timings for an event that is not enabled.
  if (!event.enabled()) return event;
  if (!road.address.empty()) event.Str("address", road.address);
  if (!road.route.empty()) event.Str("route", road.route);
  if (!road.http.empty()) event.Str("http", road.http);
  // The cipher has no check of its own: it goes with the TLS version, even when it is empty.
  if (!road.tls.empty()) event.Str("tls", road.tls).Str("cipher", road.cipher);
  if (road.status > 0) event.Uint64("status", static_cast<uint64_t>(road.status));
  if (road.redirects > 0) event.Uint64("redirects", static_cast<uint64_t>(road.redirects));
  // All five timings are written whatever phase the attempt reached; 350 microseconds shows as
  // "0.350ms".
  return event.Object("timings", {{"name_lookup", PhaseTime(road.name_lookup)},
                                  {"connect", PhaseTime(road.connect)},
                                  {"tls", PhaseTime(road.tls_handshake)},
                                  {"first_byte", PhaseTime(road.first_byte)},
                                  {"total", PhaseTime(road.total)}});
}

// The issuer wins when both issuer and names are set; with neither, the detail stays empty.
StepCause CauseOf(const vantlib::http::Failure& failure) {
  StepCause cause{failure.phase, failure.cause, ""};
  if (!failure.issuer.empty()) {
    cause.detail = "issuer " + failure.issuer;
  } else if (!failure.names.empty()) {
    cause.detail = "certificate for " + failure.names;
  }
  return cause;
}

}  // namespace corvanta::diagnose
