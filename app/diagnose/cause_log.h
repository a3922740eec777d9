#pragma once

#include <string_view>

#include "app/diagnose/failed_steps.h"
#include "vantlib/http/failure.h"
#include "vantlib/log/logger.h"

// Debug lines that say why a step of the diagnosis failed. Their fields are what support
// asks for: "step" (dns, certificate, fingerprints, url, interfaces, traceroute), then what
// was tried, "phase" and "cause", and whatever else the failure tells. Below the default
// threshold: they show only when the user lowers it.
namespace corvanta::diagnose {

// A debug event about `step`, its first field set; disabled above debug.
vantlib::log::Event CauseEvent(std::string_view step);

// Adds the failure's phase and cause, the verifier's reason, the certificate's names or
// untrusted issuer when known, and the time taken against the phase's limit.
vantlib::log::Event& AddFailure(vantlib::log::Event& event, const vantlib::http::Failure& failure);

// The failure as the causes of the run tell it: its phase and cause, and the certificate's
// untrusted issuer or the names it is valid for.
StepCause CauseOf(const vantlib::http::Failure& failure);

}  // namespace corvanta::diagnose
