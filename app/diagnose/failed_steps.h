#pragma once

#include <string>
#include <vector>

#include "vantlib/http/failure.h"

// Why the steps of one diagnosis failed, in the words of their debug lines, kept whatever the
// log threshold: what the end of a failed run shows on the terminal.
namespace corvanta::diagnose {

// Why one try of a step failed.
struct StepCause {
  // kNone where the step has none (interfaces, traceroute)
  vantlib::http::Phase phase = vantlib::http::Phase::kNone;
  std::string cause;   // "connection refused", "timed out after 15s", ...
  std::string detail;  // what else tells it: the certificate's issuer or names, a command's last line

  bool operator==(const StepCause&) const = default;
};

// The failed steps of a run, in the order they failed. Each is named by its subject: "DNS",
// "fingerprint list", "certificate test", a service URL's host, "interfaces", "traceroute".
class FailedSteps {
 public:
  // A step tried once.
  void Add(const std::string& subject, const StepCause& cause);
  // A step that failed every one of its tries (attempts), one cause each: tries that failed
  // alike are told once, with their count, in the order they first came.
  void AddAttempts(const std::string& subject, const std::vector<StepCause>& causes);

  // One line per step and cause: "SUBJECT: PHASE: CAUSE, DETAIL (N attempts)", without the
  // parts a step does not have.
  const std::vector<std::string>& lines() const { return lines_; }
  void Clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};

// The failed steps of the run in progress (cleared as a diagnosis starts).
FailedSteps& RunFailures();

}  // namespace corvanta::diagnose
