#pragma once

#include <map>
#include <string>
#include <vector>

// The diagnosis transcript of the test-world build, block by block, as standard output and
// the log file show it without colour.
namespace corvanta::testing::transcript {

std::string Banner();
std::string Heading();
std::string DnsOk();
std::string DnsFailed();
std::string CertHeading();
std::string CertOk();  // fingerprints downloaded, the pinned site answered
std::string CertFailed();
std::string ServicesHeading();
std::string Retry(const std::string& wait = "3s");
std::string Connected(int n);
std::string StatusFailed(int n, int status);
std::string AccessFailed(int n, const std::string& status);
// Three failed attempts with the retry notices between them.
std::string ThreeTimes(const std::string& line, const std::string& wait = "3s");
std::string ServicesOk();
// The service block where each URL of `failed` (1-based number -> its lines) failed and the
// others answered, ending with the count line.
std::string ServicesFailing(const std::map<int, std::string>& failed);
std::string Interfaces();  // as MaskInterfaces leaves it
std::string TracerouteHeading();
std::string TracerouteOk();  // the fixed stand-in's output
std::string TracerouteFailed(const std::string& error);
std::string Complete();
std::string FailureTail();
std::string Canceled();
// What a failed run shows after its transcript on a terminal: the causes of its failed steps.
std::string Causes(const std::vector<std::string>& lines);

// Replaces the interface lines by "<interfaces>" after checking their form; the loopback
// interface must be among them. What does not fit is added to `problem`.
std::string MaskInterfaces(const std::string& text, std::string* problem);
// Removes colour sequences.
std::string StripColor(const std::string& text);

}  // namespace corvanta::testing::transcript
