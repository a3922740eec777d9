#include "app/diagnose/cause_log.h"

#include "vantlib/base/text_forms.h"

namespace corvanta::diagnose {

vantlib::log::Event CauseEvent(std::string_view step) {
  vantlib::log::Event event = vantlib::log::Logger().Debug();
  event.Str("step", step);
  return event;
}

vantlib::log::Event& AddFailure(vantlib::log::Event& event, const vantlib::http::Failure& failure) {
  event.Str("phase", failure.phase).Str("cause", failure.cause);
  if (!failure.reason.empty()) event.Str("reason", failure.reason);
  if (!failure.names.empty()) event.Str("names", failure.names);
  if (!failure.issuer.empty()) event.Str("issuer", failure.issuer);
  event.Str("elapsed", vantlib::text::DurationText(failure.elapsed));
  if (failure.limit.count() > 0) event.Str("limit", vantlib::text::DurationText(failure.limit));
  return event;
}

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
