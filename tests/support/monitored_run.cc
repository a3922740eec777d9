/*
 * Prepares the environment for a monitored program and picks its results apart afterwards, from
 * its log text and from what the collector received.
 */
#include "tests/support/monitored_run.h"

#include <atomic>
#include <optional>
#include <sstream>
#include <utility>

#include "app/start_targets_testworld.h"
#include "tests/support/child_process.h"
#include "tests/support/tool_targets.h"

namespace corvanta::testing {

std::vector<std::string> ReportingEnvironment(const BugsnagCollector& collector, const nlohmann::json& targets) {
  nlohmann::json aimed = ReportTargets(collector.port());
  // Keys in `targets` win over the collector's; update replaces a top-level value whole and does
  // not merge nested objects.
  aimed.update(targets);
  // A file of its own for each environment: a program started with an earlier one may still
  // be reading that.
  static std::atomic<int> written = 0;
  const std::string entry = TargetsEntry(collector.dir(), "targets-" + std::to_string(++written) + ".json", aimed);
  std::vector<std::pair<std::string, std::optional<std::string>>> unset;
  // The targets variable is dropped along with the proxies, so an inherited value cannot compete
  // with the entry appended below.
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                           "NO_PROXY", "no_proxy", kTestWorldTargetsVariable}) {
    unset.emplace_back(name, std::nullopt);
  }
  std::vector<std::string> env = EnvironWith(unset);
  env.push_back(entry);
  return env;
}

std::vector<nlohmann::json> LogLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Only lines that begin with the level key count; one that is cut off fails to parse and is
    // skipped too.
    if (!line.starts_with("{\"level\"")) continue;
    nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_discarded()) lines.push_back(parsed);
  }
  return lines;
}

std::vector<nlohmann::json> ReportedEvents(const BugsnagCollector& collector) {
  std::vector<nlohmann::json> events;
  for (auto& request : collector.RequestsTo("/")) {
    // A report without a body or events yields null here, and looping over null does nothing.
    for (auto& event : request["body"]["events"]) events.push_back(event);
  }
  return events;
}

}  // namespace corvanta::testing
