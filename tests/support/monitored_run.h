#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/bugsnag_collector.h"
#include "tests/support/spawned_process.h"

namespace corvanta::testing {

// The environment for a program of the test-world build whose reports go to `collector`: this
// process's environment without proxies, with targets that name the collector and, besides,
// `targets` (keys as in the build settings).
std::vector<std::string> ReportingEnvironment(const BugsnagCollector& collector,
                                              const nlohmann::json& targets = nlohmann::json::object());

// The JSON log lines found in `text` (other lines are skipped).
std::vector<nlohmann::json> LogLines(const std::string& text);

// The events of every report the collector received at its notify endpoint.
std::vector<nlohmann::json> ReportedEvents(const BugsnagCollector& collector);

}  // namespace corvanta::testing
