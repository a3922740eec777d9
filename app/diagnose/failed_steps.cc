/*
 * Turns failed steps into lines of text and keeps them in the order they were added. Both ways of
 * adding build their text through CauseLine, so a step tried once and a repeated one differ only
 * in the attempt count.
 */
#include "app/diagnose/failed_steps.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace corvanta::diagnose {
namespace {

std::string CauseLine(const std::string& subject, const StepCause& cause) {
  std::string line = subject + ": ";
  if (cause.phase != vantlib::http::Phase::kNone)
    line += std::string(vantlib::http::PhaseName(cause.phase)) + ": ";
  line += cause.cause;
  if (!cause.detail.empty()) line += ", " + cause.detail;
  return line;
}

}  // namespace

void FailedSteps::Add(const std::string& subject, const StepCause& cause) {
  lines_.push_back(CauseLine(subject, cause));
}

void FailedSteps::AddAttempts(const std::string& subject, const std::vector<StepCause>& causes) {
  // A vector searched from the front keeps causes in first-come order: timed out, refused, timed
  // out becomes timed out 2, refused 1.
  std::vector<std::pair<StepCause, int>> counted;
  for (const StepCause& cause : causes) {
    auto same =
        std::find_if(counted.begin(), counted.end(), [&](const auto& seen) { return seen.first == cause; });
    if (same != counted.end()) {
      ++same->second;
    } else {
      counted.emplace_back(cause, 1);
    }
  }
  for (const auto& [cause, count] : counted) {
    lines_.push_back(fmt::format("{} ({} attempt{})", CauseLine(subject, cause), count, count == 1 ? "" : "s"));
  }
}

FailedSteps& RunFailures() {
  // Built on the first call and shared by later callers, so lines stay until Clear.
  static FailedSteps steps;
  return steps;
}

}  // namespace corvanta::diagnose
