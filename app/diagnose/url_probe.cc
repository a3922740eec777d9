#include "app/diagnose/url_probe.h"

#include <fmt/format.h>

#include "app/console/printer.h"
#include "app/console/wait_status.h"
#include "app/diagnose/fingerprints.h"
#include "app/diagnose/status_text.h"
#include "vantlib/base/text_forms.h"
#include "vantlib/http/client.h"
#include "vantlib/certpinning/pin_check.h"
#include "vantlib/http/executor.h"
#include "vantlib/http/request.h"
#include "vantlib/http/url.h"

namespace corvanta::diagnose {
namespace {

using console::Color;
constexpr int kMaxAttempts = 3;

// One GET under its own time limit; prints the attempt's line.
vantlib::Error AttemptGet(const vantlib::Context& ctx, const std::string& test_url, const std::string& host,
                          int attempt, vantlib::http::Client& client, const ProbeTimings& timings) {
  console::WaitStatus status(ctx, [&](std::chrono::seconds elapsed, std::string_view) {
    return fmt::format("Waiting for {} (attempt {}/{}): {}s of {}", host, attempt, kMaxAttempts, elapsed.count(),
                       FormatDuration(timings.attempt_limit));
  });
  auto attempt_ctx = vantlib::Context::WithTimeout(status.context(), timings.attempt_limit);

  auto formed = vantlib::http::NewRequestWithContext(attempt_ctx, "GET", test_url);
  if (formed.err) {
    console::Printf(Color::kRed, "failed to form request to {}: {}", host, formed.err);
    return formed.err;
  }
  // The body is only counted: nothing here reads it.
  vantlib::http::Response response =
      vantlib::http::DoRequestWithClient(formed.value, client, vantlib::http::BodyUse::kDiscard);
  if (response.err) {
    if (response.err.Is(vantlib::certpinning::ErrBadCert())) {
      console::Printf(Color::kRed, "Certificate validation failed for {}: {}\n", host, response.err);
    } else if (response.status <= 0) {
      console::Printf(Color::kRed, "Failed to access URL: {} Status: N/A\n", host);
    } else {
      console::Printf(Color::kRed, "Failed to access URL: {} Status: {}\n", host, response.status);
    }
    return response.err;
  }
  if (response.status == 200) {
    console::Printf(Color::kGreen, " [ Connection to {} successful. ]", host);
    return {};
  }
  console::Printf(Color::kRed, " [ URL Request Failed: {} Status: {} ]", host, response.status);
  return vantlib::Error::New(fmt::format("unexpected status code {} ({}) from {}", response.status,
                                         StatusText(response.status), host));
}

// The fingerprint download that precedes a pinned probe; prints its outcome.
vantlib::Error LoadFingerprints(const vantlib::Context& ctx, const ProbeTimings& timings) {
  console::WaitStatus status(ctx, [&](std::chrono::seconds elapsed, std::string_view) {
    return fmt::format("Downloading the fingerprint list: {}s of {}", elapsed.count(),
                       FormatDuration(timings.download_limit));
  });
  auto download_ctx = vantlib::Context::WithTimeout(status.context(), timings.download_limit);
  vantlib::Expected<std::vector<Fingerprint>> list = DownloadFingerprintsConsole(download_ctx, timings.download_limits);
  if (list.err) {
    console::Printf(Color::kRed, "Error loading fingerprints: {}\n", list.err);
    return list.err;
  }
  // The list is fetched only to show that the fingerprint service answers and serves a valid
  // list; the pinning client checks the built-in pins, never downloaded ones.
  console::Print(Color::kGreen, " [ Downloaded fingerprints ]");
  return {};
}

// The wait before `attempt`, counting down in the status line; false when `ctx` ended first.
bool RetryWait(const vantlib::Context& ctx, const std::string& host, int attempt, std::chrono::milliseconds wait) {
  console::WaitStatus status(ctx, [&](std::chrono::seconds elapsed, std::string_view) {
    auto left = std::chrono::ceil<std::chrono::seconds>(wait - elapsed);
    return fmt::format("Next attempt at {} ({}/{}) in {}s", host, attempt, kMaxAttempts, left.count());
  });
  return status.context().Sleep(wait);
}

}  // namespace

std::string FormatDuration(std::chrono::milliseconds duration) {
  auto ms = duration.count();
  if (ms == 0) return "0s";
  if (ms < 1000 && ms > -1000) return fmt::format("{}ms", ms);
  std::string text = fmt::format("{}.{:03}", ms / 1000, std::abs(ms % 1000));
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text + "s";
}

vantlib::Error URLConnectConsole(const vantlib::Context& ctx, const std::string& test_url,
                                 vantlib::http::Pinning pinning, const ProbeTimings& timings) {
  using vantlib::http::Pinning;
  vantlib::http::ParsedURL parsed = vantlib::http::ParseURL(test_url);
  if (parsed.err) {
    console::Printf(Color::kRed, "Error parsing URL {}: {}\n", vantlib::text::Quote(test_url), parsed.err);
    return parsed.err;
  }
  if (pinning == Pinning::kOn) {
    if (vantlib::Error err = LoadFingerprints(ctx, timings)) return err;
  }
  auto client = vantlib::http::NewClient(
      pinning, vantlib::http::NameLookup::kSystem,
      pinning == Pinning::kOn ? std::nullopt : std::optional(timings.client_limits));
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    if (attempt > 1) {
      console::Printf(Color::kRed, "HTTP GET failed, will retry in {}", FormatDuration(timings.retry_wait));
      if (!RetryWait(ctx, parsed.host, attempt, timings.retry_wait)) return ctx.Err();
    }
    if (!AttemptGet(ctx, test_url, parsed.host, attempt, *client, timings)) return {};
  }
  return vantlib::Error::New(
      fmt::format("request failed to {}, tried {} times", parsed.host, kMaxAttempts));
}

}  // namespace corvanta::diagnose
