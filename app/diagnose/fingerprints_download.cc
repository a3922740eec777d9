/*
 * Fetches the fingerprint list and sorts the outcome into no answer, wrong status, broken body or
 * unparsable list. The returned error and the caller's failure record are filled side by side.
 */
#include <fmt/format.h>

#include "app/console/printer.h"
#include "app/diagnose/fingerprints.h"
#include "app/diagnose/status_text.h"
#include "vantlib/http/default_client.h"

namespace corvanta::diagnose {

vantlib::Expected<std::vector<Fingerprint>> DownloadFingerprintsConsole(
    const vantlib::Context& ctx, const console::Printer& out, const std::string& url,
    const vantlib::http::PhaseLimits& limits, vantlib::http::Failure* failure, vantlib::http::Road* road) {
  vantlib::http::Failure ignored;
  // Binding to a local when no record was asked for spares the later writes a null check.
  vantlib::http::Failure& told = failure ? *failure : ignored;
  vantlib::http::Response response = vantlib::http::DefaultClientGet(ctx, url, kMaxFingerprintListBytes, limits);
  told = response.failure;
  if (road) *road = response.road;
  // Only an error without a status ends here. A 500 whose body also failed is reported by its
  // status below.
  if (response.err && response.status <= 0) return {{}, response.err};
  if (response.status != 200) {
    told = vantlib::http::FailedIn(vantlib::http::Phase::kHttpStatus,
                                   fmt::format("status {} {}", response.status, StatusText(response.status)));
    return {{}, vantlib::Error::New(fmt::format("unexpected status code {} from {}", response.status, url))};
  }
  // Reached with status 200 only, so the error came after the status was known; told already holds
  // response.failure.
  if (response.err) return {{}, response.err};
  vantlib::Expected<std::vector<Fingerprint>> parsed = ParseFingerprints(response.body);
  if (parsed.err) {
    out.Printf(console::Color::kRed, "Error unmarshalling fingerprints: {}\n", parsed.err);
    told = vantlib::http::FailedIn(vantlib::http::Phase::kReadingBody, "not a valid fingerprint list");
    told.reason = parsed.err.message();
  }
  return parsed;
}

}  // namespace corvanta::diagnose
