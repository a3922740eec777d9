#pragma once

#include <string_view>

#include "app/diagnose/failed_steps.h"
#include "vantlib/http/failure.h"
#include "vantlib/http/road.h"
#include "vantlib/log/logger.h"

// Debug lines that say how each step of the diagnosis went and why it failed. Their fields are
// what support asks for: "step" (dns, certificate, fingerprints, url, interfaces, traceroute),
// then what was tried, the road an HTTP attempt took, and for a failure "phase" and "cause" and
// whatever else the failure tells. Below the default threshold: they show only when the user
// lowers it.
namespace corvanta::diagnose {

// A debug event about `step`, its first field set; disabled above debug.
vantlib::log::Event CauseEvent(std::string_view step);

// Adds the failure's phase and cause, the verifier's reason, the certificate's names or
// untrusted issuer when known, and the time taken against the phase's limit.
vantlib::log::Event& AddFailure(vantlib::log::Event& event, const vantlib::http::Failure& failure);

// Adds the road of an HTTP attempt, whatever its outcome: the "address" connected to, the "route", the "http" and
// "tls" versions and the "cipher", the "status", the "redirects" followed, and "timings" of each phase by
// libcurl's clock
// ("name_lookup", "connect", "tls", "first_byte", "total"), fields left out where the attempt
// never got that far.
vantlib::log::Event& AddRoad(vantlib::log::Event& event, const vantlib::http::Road& road);

// The failure as the causes of the run tell it: its phase and cause, and the certificate's
// untrusted issuer or the names it is valid for.
StepCause CauseOf(const vantlib::http::Failure& failure);

}  // namespace corvanta::diagnose
