/*
 * Checks that a URL answers with status 200, over an ordinary or a pinning client, and records why
 * when it does not. Both public functions lead to Probe, which parses the URL, loads the
 * fingerprint list if pinning is on, and then alternates AttemptGet with RetryWait. Each failed
 * attempt is printed, logged and reduced to a StepCause; Probe collects these and hands them to
 * RunFailures once, when it gives up. Network calls and waits run under the context of a
 * WaitStatus, which keeps the status line current meanwhile.
 */
#include "app/diagnose/url_probe.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/console/printer.h"
#include "app/console/wait_status.h"
#include "app/diagnose/cause_log.h"
#include "app/diagnose/fingerprints.h"
#include "app/diagnose/status_text.h"
#include "vantlib/base/text_forms.h"
#include "vantlib/certpinning/pin_check.h"
#include "vantlib/http/client.h"
#include "vantlib/http/executor.h"
#include "vantlib/http/request.h"
#include "vantlib/http/url.h"

namespace corvanta::diagnose {
namespace {

using console::Color;
// Counts the first GET too, so a probe has at most two retry waits.
constexpr int kMaxAttempts = 3;

// An empty `err` means the attempt passed; `cause` is then left empty and Probe does not read it.
struct Attempt {
  vantlib::Error err;
  StepCause cause;  // why it failed, in a few words
};

// The debug line of an attempt, its first fields set.
vantlib::log::Event AttemptEvent(const std::string& test_url, int attempt, vantlib::http::Pinning pinning) {
  vantlib::log::Event event = CauseEvent(pinning == vantlib::http::Pinning::kOn ? "certificate" : "url");
  event.Str("url", vantlib::http::ShownUrl(test_url))
      .Str("attempt", fmt::format("{} of {}", attempt, kMaxAttempts));
  return event;
}

// The failure of an attempt: the debug line that tells it and the road the attempt took, and
// its cause for the status line and the causes of the run.
StepCause LogAttemptFailure(const std::string& test_url, const std::string& host, int attempt,
                            vantlib::http::Pinning pinning, vantlib::http::Failure failure,
                            const vantlib::http::Road& road, const ProbeTimings& timings) {
  // An expired limit is told by its length instead of the client's own wording: an attempt_limit
  // of 1500 ms gives "timed out after 1.5s". This has to come before AddFailure and CauseOf, so
  // that the log line and the returned cause agree.
  if (failure.deadline) {
    failure.cause = "timed out after " + FormatDuration(timings.attempt_limit);
    failure.limit = timings.attempt_limit;
  }
  bool pinned = pinning == vantlib::http::Pinning::kOn;
  vantlib::log::Event event = AttemptEvent(test_url, attempt, pinning);
  event.Str("result", "failed");
  AddFailure(event, failure);
  if (failure.host_mismatch) event.Str("host", host);
  // The built-in pins are listed only when a pinned connection failed at certificate verification,
  // where they can be compared with what the server presented. Each element of a pin becomes two
  // hex digits, so 10 and 255 give "0aff".
  if (pinned && failure.phase == vantlib::http::Phase::kCertificateVerification) {
    std::vector<std::string> pins;
    for (const auto& pin : vantlib::certpinning::DefaultFingerprints())
      pins.push_back(fmt::format("{:02x}", fmt::join(pin, "")));
    event.Str("pins", vantlib::text::WordList(pins));
  }
  AddRoad(event, road).Msg("attempt failed");
  return CauseOf(failure);
}

// One GET under its own time limit; prints the attempt's line.
Attempt AttemptGet(const vantlib::Context& ctx, const console::Printer& out, const std::string& test_url,
                   const std::string& host, int attempt, vantlib::http::Client& client,
                   vantlib::http::Pinning pinning, const ProbeTimings& timings) {
  console::WaitStatus status(
      ctx,
      [&](std::chrono::seconds elapsed, std::string_view) {
        return fmt::format("Waiting for {} (attempt {}/{}): {}s of {}", host, attempt, kMaxAttempts,
                           elapsed.count(), FormatDuration(timings.attempt_limit));
      },
      out.status());
  // Derived from the status line's context, so the request stops at whichever ends first. The
  // limit covers the whole exchange, including the discarded body, and starts afresh with each
  // attempt.
  auto attempt_ctx = vantlib::Context::WithTimeout(status.context(), timings.attempt_limit);

  auto formed = vantlib::http::NewRequestWithContext(attempt_ctx, "GET", test_url);
  // Nothing has been sent yet, so the failure is assigned to the request phase and logged with an
  // empty road.
  if (formed.err) {
    out.Printf(Color::kRed, "failed to form request to {}: {}", host, formed.err);
    return {formed.err,
            LogAttemptFailure(test_url, host, attempt, pinning,
                              vantlib::http::FailedIn(vantlib::http::Phase::kRequest, formed.err.message()), {},
                              timings)};
  }
  // The body is only counted: nothing here reads it.
  vantlib::http::Response response =
      vantlib::http::DoRequestWithClient(formed.value, client, vantlib::http::BodyUse::kDiscard);
  // An error can come with a status: when the connection is reset in the middle of a 200 answer's
  // body, the line says "Status: 200". A status of 0 or less means that none arrived and is shown
  // as N/A. The bad certificate is tested first because it has its own line, the only one of the
  // three that includes the error text.
  if (response.err) {
    if (response.err.Is(vantlib::certpinning::ErrBadCert())) {
      out.Printf(Color::kRed, "Certificate validation failed for {}: {}\n", host, response.err);
    } else if (response.status <= 0) {
      out.Printf(Color::kRed, "Failed to access URL: {} Status: N/A\n", host);
    } else {
      out.Printf(Color::kRed, "Failed to access URL: {} Status: {}\n", host, response.status);
    }
    return {response.err,
            LogAttemptFailure(test_url, host, attempt, pinning, response.failure, response.road, timings)};
  }
  // Errors were handled above, so a 200 that was cut short does not get here. No other status
  // passes, not even another 2xx: a 204 goes on to the failure below.
  if (response.status == 200) {
    out.Printf(Color::kGreen, " [ Connection to {} successful. ]", host);
    vantlib::log::Event event = AttemptEvent(test_url, attempt, pinning);
    AddRoad(event.Str("result", "passed"), response.road).Msg("attempt passed");
    return {};
  }
  out.Printf(Color::kRed, " [ URL Request Failed: {} Status: {} ]", host, response.status);
  // The exchange itself succeeded, so response.failure has nothing to tell. A failure of the
  // status phase is built instead, to give the log line and the cause their text.
  vantlib::http::Failure failure =
      vantlib::http::FailedIn(vantlib::http::Phase::kHttpStatus,
                              fmt::format("status {} {}", response.status, StatusText(response.status)));
  return {vantlib::Error::New(fmt::format("unexpected status code {} ({}) from {}", response.status,
                                          StatusText(response.status), host)),
          LogAttemptFailure(test_url, host, attempt, pinning, failure, response.road, timings)};
}

// The fingerprint download that precedes a pinned probe; prints its outcome.
vantlib::Error LoadFingerprints(const vantlib::Context& ctx, const console::Printer& out, const std::string& url,
                                const ProbeTimings& timings) {
  console::WaitStatus status(
      ctx,
      [&](std::chrono::seconds elapsed, std::string_view) {
        return fmt::format("Downloading the fingerprint list: {}s of {}", elapsed.count(),
                           FormatDuration(timings.download_limit));
      },
      out.status());
  // Bounds the download as a whole, while the download_limits passed below bound the phases of
  // setting up its connection.
  auto download_ctx = vantlib::Context::WithTimeout(status.context(), timings.download_limit);
  // Both are filled in by the download through the pointers passed to it, and are read afterwards
  // for the log line and the cause.
  vantlib::http::Failure failure;
  vantlib::http::Road road;
  vantlib::Expected<std::vector<Fingerprint>> list =
      DownloadFingerprintsConsole(download_ctx, out, url, timings.download_limits, &failure, &road);
  vantlib::log::Event event = CauseEvent("fingerprints");
  event.Str("url", vantlib::http::ShownUrl(url)).Str("result", list.err ? "failed" : "passed");
  if (list.err) {
    if (failure.deadline) {
      failure.cause = "timed out after " + FormatDuration(timings.download_limit);
      failure.limit = timings.download_limit;
    }
    AddRoad(AddFailure(event, failure), road).Msg("fingerprint list not loaded");
    // Recorded here as a step of its own. Probe returns this error directly, without give_up, so
    // the failure is not entered a second time.
    RunFailures().Add("fingerprint list", CauseOf(failure));
    out.Printf(Color::kRed, "Error loading fingerprints: {}\n", list.err);
    return list.err;
  }
  // The list is fetched only to show that the fingerprint service answers and serves a valid
  // list; the pinning client checks the built-in pins, never downloaded ones.
  out.Print(Color::kGreen, " [ Downloaded fingerprints ]");
  AddRoad(event, road).Msg("fingerprint list loaded");
  return {};
}

// The wait before `attempt`, counting down in the status line beside the cause of the last
// failure; false when `ctx` ended first.
bool RetryWait(const vantlib::Context& ctx, const console::Printer& out, const std::string& host, int attempt,
               std::chrono::milliseconds wait, const std::string& last_cause) {
  console::WaitStatus status(
      ctx,
      [&](std::chrono::seconds elapsed, std::string_view) {
        // Rounded up, so the countdown does not show 0s while part of a second remains: with a
        // wait of 2500 ms and 1 s elapsed, 1500 ms are left and "2s" is shown.
        auto left = std::chrono::ceil<std::chrono::seconds>(wait - elapsed);
        std::string text =
            fmt::format("Next attempt at {} ({}/{}) in {}s", host, attempt, kMaxAttempts, left.count());
        return last_cause.empty() ? text : text + "; last: " + last_cause;
      },
      out.status());
  return status.context().Sleep(wait);
}

// `fingerprints_url` is fetched first with pinning on only.
vantlib::Error Probe(const vantlib::Context& ctx, const console::Printer& out, const std::string& test_url,
                     vantlib::http::Pinning pinning, const std::string& fingerprints_url,
                     const ProbeTimings& timings) {
  using vantlib::http::Pinning;
  // The parsed host is needed for every later message, so a malformed URL ends the probe before
  // any client is made or list fetched.
  vantlib::http::ParsedURL parsed = vantlib::http::ParseURL(test_url);
  if (parsed.err) {
    out.Printf(Color::kRed, "Error parsing URL {}: {}\n", vantlib::text::Quote(test_url), parsed.err);
    return parsed.err;
  }
  // A list that cannot be loaded ends the probe here, before the first GET of `test_url`.
  if (pinning == Pinning::kOn) {
    if (vantlib::Error err = LoadFingerprints(ctx, out, fingerprints_url, timings)) return err;
  }
  // One client serves all attempts. With pinning on it is given no limits, so that it keeps its
  // own.
  auto client =
      vantlib::http::NewClient(pinning, vantlib::http::NameLookup::kSystem,
                               pinning == Pinning::kOn ? std::nullopt : std::optional(timings.client_limits));
  // Gains one cause per failed attempt. An attempt after the first is reached only through a
  // failure, which is why failed.back() is valid in the loop.
  std::vector<StepCause> failed;
  // A probe that fails is one failed step, told with why each of its attempts failed.
  auto give_up = [&](vantlib::Error err) {
    // May receive fewer than kMaxAttempts causes, because a cancelled retry wait also ends here.
    RunFailures().AddAttempts(pinning == Pinning::kOn ? "certificate test" : parsed.host, failed);
    return err;
  };
  // With the default timings the attempts and waits can take about 3 × 60 s + 2 × 3 s = 186 s; a
  // pinned probe may spend up to 60 s more on the list first.
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    if (attempt > 1) {
      out.Printf(Color::kRed, "HTTP GET failed, will retry in {}", FormatDuration(timings.retry_wait));
      if (!RetryWait(ctx, out, parsed.host, attempt, timings.retry_wait, failed.back().cause))
        return give_up(ctx.Err());
    }
    Attempt result = AttemptGet(ctx, out, test_url, parsed.host, attempt, *client, pinning, timings);
    if (!result.err) return {};
    failed.push_back(std::move(result.cause));
  }
  // The caller gets only this summary. The separate errors of the attempts have already been
  // printed or logged, and their causes go to RunFailures.
  return give_up(
      vantlib::Error::New(fmt::format("request failed to {}, tried {} times", parsed.host, kMaxAttempts)));
}

}  // namespace

std::string FormatDuration(std::chrono::milliseconds duration) { return vantlib::text::DurationText(duration); }

vantlib::Error URLConnectConsole(const vantlib::Context& ctx, const console::Printer& out,
                                 const std::string& test_url, const ProbeTimings& timings) {
  return Probe(ctx, out, test_url, vantlib::http::Pinning::kOff, "", timings);
}

vantlib::Error PinnedURLConnectConsole(const vantlib::Context& ctx, const console::Printer& out,
                                       const std::string& test_url, const std::string& fingerprints_url,
                                       const ProbeTimings& timings) {
  return Probe(ctx, out, test_url, vantlib::http::Pinning::kOn, fingerprints_url, timings);
}

}  // namespace corvanta::diagnose
