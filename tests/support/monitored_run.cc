#include "tests/support/monitored_run.h"

#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "tests/support/child_process.h"

namespace corvanta::testing {

std::vector<std::string> ReportingEnvironment(const BugsnagCollector& collector) {
  if (collector.place() != BugsnagCollector::Place::kTestWorld) {
    throw std::logic_error("a program's reports reach only a collector where the test-world settings point");
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> unset;
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                           "NO_PROXY", "no_proxy"}) {
    unset.emplace_back(name, std::nullopt);
  }
  return EnvironWith(unset);
}

std::vector<nlohmann::json> LogLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("{\"level\"")) continue;
    nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_discarded()) lines.push_back(parsed);
  }
  return lines;
}

std::vector<nlohmann::json> ReportedEvents(const BugsnagCollector& collector) {
  std::vector<nlohmann::json> events;
  for (auto& request : collector.RequestsTo("/")) {
    for (auto& event : request["body"]["events"]) events.push_back(event);
  }
  return events;
}

}  // namespace corvanta::testing
