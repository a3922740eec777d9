/*
 * Builds the expected text of a diagnosis run from small blocks that a test concatenates, and
 * normalizes real output so that it can be compared with them. Each block carries its own
 * newlines, including the blank line before a section heading, so the blocks join without
 * separators. Output that varies by machine or terminal goes through MaskInterfaces or StripColor
 * first.
 */
#include "tests/support/transcript.h"

#include <regex>
#include <sstream>

#include "app/build_settings.h"
#include "tests/support/test_world.h"

namespace corvanta::testing::transcript {

std::string Banner() { return "Corvanta Support Tool v0.14.168\n"; }
std::string Heading() {
  return "-----------------------------------------------\n"
         "|         Testing Corvanta connectivity       |\n"
         "-----------------------------------------------\n";
}
std::string DnsOk() { return "\n--- Testing DNS Resolution ---\n [ DNS resolution successful. ]\n"; }
std::string DnsFailed() { return "\n--- Testing DNS Resolution ---\n [ ERROR: DNS resolution failed. ]\n"; }
std::string CertHeading() { return "\n--- Testing Certificate Validation ---\n"; }
std::string CertOk() {
  return CertHeading() + " [ Downloaded fingerprints ]\n [ Connection to 127.0.0.1 successful. ]\n" +
         " [ Certificate Validation successful. ]\n";
}
// Unlike DnsFailed, this leaves out the section heading, so the caller puts CertHeading in front.
std::string CertFailed() { return " [ ERROR: Certificate validation failed. ]\n"; }
std::string ServicesHeading() { return "\n--- Verifying Corvanta services can be reached ---\n"; }
std::string Retry(const std::string& wait) { return "HTTP GET failed, will retry in " + wait + "\n"; }
std::string Connected(int n) { return " [ Connection to " + TestWorld::ServiceHost(n) + " successful. ]\n"; }
std::string StatusFailed(int n, int status) {
  return " [ URL Request Failed: " + TestWorld::ServiceHost(n) + " Status: " + std::to_string(status) + " ]\n";
}
std::string AccessFailed(int n, const std::string& status) {
  return "Failed to access URL: " + TestWorld::ServiceHost(n) + " Status: " + status + "\n";
}
// There is no notice after the third line, because the last attempt is not followed by a retry.
std::string ThreeTimes(const std::string& line, const std::string& wait) {
  return line + Retry(wait) + line + Retry(wait) + line;
}
std::string ServicesOk() { return ServicesFailing({}); }
// With only URL 2 in `failed`, the block has Connected(1), the given lines for 2, Connected for
// the rest, and a count of 1. The given lines are copied as they are, so they must end with a
// newline. Keys must lie between 1 and kConnectivityUrlsCount: one outside adds to the count but
// shows no lines.
std::string ServicesFailing(const std::map<int, std::string>& failed) {
  std::string text = ServicesHeading();
  for (int n = 1; n <= static_cast<int>(corvanta::kConnectivityUrlsCount); ++n) {
    auto lines = failed.find(n);
    text += lines == failed.end() ? Connected(n) : lines->second;
  }
  if (failed.empty()) return text + " [ Successfully connected to Corvanta services. ]\n";
  return text + " [ ERROR: Failed to access " + std::to_string(failed.size()) + " URLs. ]\n";
}
std::string Interfaces() { return "\n--- Validating host network interfaces ---\n<interfaces>\n"; }
std::string TracerouteHeading() { return "\n--- Tracing route (Please wait, this can take a few minutes) ---\n"; }
std::string TracerouteOk() { return TracerouteHeading() + "\n" + FixedTracerouteOutput(); }
std::string TracerouteFailed(const std::string& error) {
  return TracerouteHeading() + " [ Error running traceroute: " + error + " ]\n";
}
std::string Complete() { return " [ Network connectivity tests complete. ]\n"; }
std::string FailureTail() {
  return " [ ERROR: Failed to complete network connectivity tests. ]\n"
         "\n** For help, please send the log to the Corvanta Team at support@corvanta.test **\n";
}
std::string Canceled() { return " [ ERROR: Connectivity checks canceled: context canceled ]\n"; }
std::string Causes(const std::vector<std::string>& lines) {
  std::string block = "\nWhy the failed steps failed (on this terminal only, not in the log file):\n";
  for (const std::string& line : lines) block += "  " + line + "\n";
  return block + "For support: CORVANTA_LOG_LEVEL=debug CorvantaSupport diagnose 2> causes.jsonl\n";
}

std::string MaskInterfaces(const std::string& text, std::string* problem) {
  const std::string start = "--- Validating host network interfaces ---\n";
  size_t from = text.find(start);
  // Text without the section comes back unchanged and reports no problem.
  if (from == std::string::npos) return text;
  from += start.size();
  // The match begins at the newline of the blank line before the heading. That newline stays in
  // the text after the mask, as Interfaces followed by TracerouteHeading expects. If the route
  // section is absent, the block ends at the configuration error, or else at the end of the text.
  size_t to = text.find("\n--- Tracing route", from);
  if (to == std::string::npos) to = text.find(" [ Error getting network configuration", from);
  if (to == std::string::npos) to = text.size();
  // Matches a line such as "lo  mtu:65536  flags:[up loopback]". The flags may come in any order
  // or be absent, but an unknown flag makes the line a problem.
  static const std::regex name_line(
      R"(\S+  mtu:\d+  flags:\[(up|broadcast|loopback|pointtopoint|multicast| )*\])");
  static const std::regex address_line(R"(    [0-9a-f.:]+/\d+)");
  static const std::regex ether_line(R"(    ether [0-9a-f]{2}(:[0-9a-f]{2})*)");
  std::istringstream lines(text.substr(from, to - from));
  bool loopback = false;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, name_line)) {
      loopback = loopback || line.find("loopback") != std::string::npos;
    } else if (!std::regex_match(line, address_line) && !std::regex_match(line, ether_line)) {
      *problem += "unexpected interface line: " + line + "\n";
    }
  }
  // An empty block ends up here as well, so a listing with no interfaces does not pass unnoticed.
  if (!loopback) *problem += "no loopback interface listed\n";
  return text.substr(0, from) + "<interfaces>\n" + text.substr(to);
}

// Only sequences ending in "m" go: "\x1b[1;31mERROR\x1b[0m" becomes "ERROR", while other terminal
// sequences stay and show up in a comparison.
std::string StripColor(const std::string& text) {
  static const std::regex color(R"(\x1b\[[0-9;]*m)");
  return std::regex_replace(text, color, "");
}

}  // namespace corvanta::testing::transcript
