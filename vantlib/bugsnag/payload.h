#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "vantlib/bugsnag/notifier.h"

// JSON bodies of the Error Reporting API (payload version "4") and the Session Tracking API
// (payload version "1.0").
namespace vantlib::bugsnag {

inline constexpr std::string_view kEventPayloadVersion = "4";
inline constexpr std::string_view kSessionPayloadVersion = "1.0";

nlohmann::json EventPayload(const Event& event, const NotifierSettings& settings);
nlohmann::json SessionPayload(const Session& session, const NotifierSettings& settings);

// RFC 3339 UTC with milliseconds: 2026-01-02T03:04:05.678Z.
std::string FormatUtcMillis(std::chrono::system_clock::time_point when);

}  // namespace vantlib::bugsnag
