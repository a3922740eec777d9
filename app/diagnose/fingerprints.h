#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vantlib/base/context.h"
#include "vantlib/base/error.h"
#include "vantlib/http/default_client.h"

namespace corvanta::diagnose {

// One entry of the vendor's published fingerprints.json.
struct Fingerprint {
  std::string Domain;  // JSON member "domain"
  std::string Fp;      // JSON member "fp"

  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

struct FingerprintList {
  std::vector<Fingerprint> fingerprints;
  vantlib::Error err;
};

// Reads a fingerprints.json document: an array of objects (member names matched without
// regard to case, other members ignored) or null for an empty list.
FingerprintList ParseFingerprints(std::string_view body);

// Fetches fingerprints.json from the CDN with the default HTTP client and parses it.
// Prints only the parse-error line; every error is returned. `limits` shortens the client's
// connection set-up limits.
FingerprintList downloadFingerprintsConsole(
    const vantlib::Context& ctx,
    const vantlib::certpinning::PhaseLimits& limits = vantlib::http::DefaultClientLimits());

}  // namespace corvanta::diagnose
