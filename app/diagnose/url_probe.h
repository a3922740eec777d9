#pragma once

#include <chrono>
#include <string>

#include "app/console/printer.h"
#include "vantlib/base/context.h"
#include "vantlib/base/error.h"
#include "vantlib/http/client.h"
#include "vantlib/http/default_client.h"

namespace corvanta::diagnose {

// Time limits of one probe. The defaults are the product's; tests shorten them.
struct ProbeTimings {
  std::chrono::milliseconds retry_wait{std::chrono::seconds(3)};
  std::chrono::milliseconds attempt_limit{std::chrono::seconds(60)};
  std::chrono::milliseconds download_limit{std::chrono::seconds(60)};
  // Connection set-up limits of the ordinary client and of the fingerprint download; the
  // pinning client keeps its own.
  vantlib::http::PhaseLimits client_limits = vantlib::http::OrdinaryClientLimits();
  vantlib::http::PhaseLimits download_limits = vantlib::http::DefaultClientLimits();
};

// A duration as a short text: "3s", "1.5s", "250ms".
std::string FormatDuration(std::chrono::milliseconds duration);

// Up to three GETs of `test_url` until one answers 200, printing to `out` one line per attempt
// and a notice before each retry. Returns an error when no attempt succeeded.
vantlib::Error URLConnectConsole(const vantlib::Context& ctx, const console::Printer& out,
                                 const std::string& test_url, const ProbeTimings& timings = {});

// The same through a pinning client, after fetching the fingerprint list at `fingerprints_url`.
vantlib::Error PinnedURLConnectConsole(const vantlib::Context& ctx, const console::Printer& out,
                                       const std::string& test_url, const std::string& fingerprints_url,
                                       const ProbeTimings& timings = {});

}  // namespace corvanta::diagnose
