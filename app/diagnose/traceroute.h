#pragma once

#include <chrono>
#include <string>

#include "app/console/printer.h"
#include "vantlib/base/context.h"
#include "vantlib/base/error.h"

namespace corvanta::diagnose {

// The product's limit for the traceroute; tests shorten it.
inline constexpr std::chrono::milliseconds kTracerouteLimit = std::chrono::seconds(500);

// Runs the system's traceroute to `domain_name` and copies its output into the transcript,
// printed to `out`.
// A failure is also reported as a warning.
vantlib::Error TraceRouteConsole(const vantlib::Context& ctx, const console::Printer& out,
                                 const std::string& domain_name,
                                 std::chrono::milliseconds limit = kTracerouteLimit);

}  // namespace corvanta::diagnose
