#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/console/printer.h"
#include "vantlib/base/context.h"
#include "vantlib/base/error.h"
#include "vantlib/base/expected.h"
#include "vantlib/http/default_client.h"

namespace corvanta::diagnose {

// One entry of the vendor's published fingerprints.json.
struct Fingerprint {
  std::string domain;  // JSON member "domain"
  std::string fp;      // JSON member "fp"

  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// Reads a fingerprints.json document: an array of objects (member names matched without
// regard to case, other members ignored) or null for an empty list.
vantlib::Expected<std::vector<Fingerprint>> ParseFingerprints(std::string_view body);

// Far above any real list; a longer body fails the download.
inline constexpr size_t kMaxFingerprintListBytes = size_t{1} << 20;

// Fetches fingerprints.json from `url` (the CDN) with the default HTTP client and parses it;
// the body of an answer other than 200 is not read. Prints only the parse-error line, to `out`; every
// error is returned. `limits` shortens the client's connection set-up limits. With an error,
// `failure` (when given) receives its phase and cause; `road` (when given) receives the road
// the request took, whatever the outcome.
vantlib::Expected<std::vector<Fingerprint>> DownloadFingerprintsConsole(
    const vantlib::Context& ctx, const console::Printer& out, const std::string& url,
    const vantlib::http::PhaseLimits& limits = vantlib::http::DefaultClientLimits(),
    vantlib::http::Failure* failure = nullptr, vantlib::http::Road* road = nullptr);

}  // namespace corvanta::diagnose
